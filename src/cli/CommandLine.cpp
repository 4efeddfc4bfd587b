#include "cli/CommandLine.h"

#include "core/output/OutputLine.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace cli {

namespace {

// The options that Qt's application objects read themselves (one dash or
// two), and whether the next argument is their value.
struct QtOption {
    std::string_view name;
    bool takesValue;
};
constexpr std::array qtOptions{
    QtOption{"platform", true},        QtOption{"platformpluginpath", true},
    QtOption{"platformtheme", true},   QtOption{"plugin", true},
    QtOption{"qwindowgeometry", true}, QtOption{"qwindowicon", true},
    QtOption{"qwindowtitle", true},    QtOption{"session", true},
    QtOption{"display", true},         QtOption{"geometry", true},
    QtOption{"style", true},           QtOption{"stylesheet", true},
    QtOption{"qmljsdebugger", true},   QtOption{"reverse", false},
    QtOption{"widgetcount", false},    QtOption{"nograb", false},
    QtOption{"dograb", false},         QtOption{"sync", false},
};

const Option helpOption{"--help", "", "show this help (also -h) and exit"};
const Option versionOption{"--version", "", "show the version and exit"};

// A usage error ends the program.
void usageError(const Program& program, const std::string& what) {
    const QString name = QString::fromUtf8(program.name.data(), qsizetype(program.name.size()));
    core::writeOutputLine(
        stderr,
        QStringLiteral("%1: %2 (see '%1 --help')")
            .arg(name, QString::fromLocal8Bit(what.data(), qsizetype(what.size()))),
        core::Priority::Error);
}

// The Qt option that `argument` names, with or without "=value".
const QtOption* qtOption(std::string_view argument) {
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    const std::string_view name = argument.substr(0, argument.find('='));
    const auto* const found =
        std::find_if(qtOptions.begin(), qtOptions.end(),
                     [&](const QtOption& option) { return option.name == name; });
    return found == qtOptions.end() ? nullptr : &*found;
}

const Option* ownOption(const Program& program, std::string_view name) {
    if (name == helpOption.name || name == "-h")
        return &helpOption;
    if (name == versionOption.name)
        return &versionOption;
    const auto found = std::find_if(program.options.begin(), program.options.end(),
                                    [&](const Option& option) { return option.name == name; });
    return found == program.options.end() ? nullptr : &*found;
}

std::string optionColumn(const Option& option) {
    std::string column(option.name);
    if (!option.valueName.empty())
        column.append(" ").append(option.valueName);
    return column;
}

} // namespace

bool CommandLine::hasQtOption(std::string_view name) const {
    return std::find(qtOptions.begin(), qtOptions.end(), name) != qtOptions.end();
}

std::string_view version() {
    return RELAY_VERSION;
}

std::string helpText(const Program& program) {
    std::string text;
    text.append(program.name).append(" ").append(version()).append(" - ");
    text.append(program.summary).append("\n\nUsage: ").append(program.name).append(" [OPTION]...");
    if (!program.operands.empty())
        text.append(" ").append(program.operands);
    text.append("\n\nOptions:\n");
    std::vector<const Option*> options{&helpOption, &versionOption};
    for (const Option& option : program.options)
        options.push_back(&option);
    std::size_t width = 0;
    for (const Option* option : options)
        width = std::max(width, optionColumn(*option).size());
    for (const Option* option : options) {
        const std::string column = optionColumn(*option);
        text.append("  ").append(column).append(width - column.size() + 2, ' ');
        text.append(option->help).append("\n");
    }
    if (program.takesQtOptions)
        text.append(
            "  Qt's own options (-platform NAME, -display NAME, -style NAME, -reverse, ...)\n"
            "  are passed on to Qt.\n");
    if (!program.details.empty())
        text.append("\n").append(program.details);
    return text;
}

std::optional<int> readCommandLine(int argc, char** argv, const Program& program,
                                   CommandLine& read) {
    read = {};
    bool help = false;
    bool showVersion = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
            read.operands.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        const std::string_view name = argument.substr(0, argument.find('='));
        if (const Option* option = ownOption(program, name)) {
            std::string value;
            if (option->valueName.empty()) {
                if (name.size() != argument.size()) {
                    usageError(program, "option '" + std::string(name) + "' takes no value");
                    return usageExitStatus;
                }
            } else if (name.size() != argument.size()) {
                value = argument.substr(name.size() + 1);
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                usageError(program, "option '" + std::string(name) + "' needs a value (" +
                                        std::string(option->valueName) + ")");
                return usageExitStatus;
            }
            help = help || option == &helpOption;
            showVersion = showVersion || option == &versionOption;
            read.values[std::string(option->name)] = value;
            continue;
        }
        if (program.takesQtOptions)
            if (const QtOption* option = qtOption(argument)) {
                // Left for Qt, with its value.
                read.qtOptions.emplace_back(option->name);
                if (option->takesValue && argument.find('=') == std::string_view::npos)
                    ++i;
                continue;
            }
        usageError(program, "unknown option '" + std::string(argument) + "'");
        return usageExitStatus;
    }
    if (help) {
        std::fputs(helpText(program).c_str(), stdout);
        return 0;
    }
    if (showVersion) {
        std::printf("%.*s %.*s\n", int(program.name.size()), program.name.data(),
                    int(version().size()), version().data());
        return 0;
    }
    if (read.operands.size() < program.minOperands || read.operands.size() > program.maxOperands) {
        if (program.maxOperands == 0)
            usageError(program, "takes no operands, but was given '" + read.operands.front() + "'");
        else
            usageError(program, "needs " + std::string(program.operands) + " (" +
                                    std::to_string(read.operands.size()) + " operands given)");
        return usageExitStatus;
    }
    return std::nullopt;
}

} // namespace cli
