#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// One option of a program's own, "--name" or, where it takes a value,
// "--name VALUE" and "--name=VALUE".
struct Option {
    std::string_view name;      // with its dashes: "--metrics"
    std::string_view valueName; // empty for an option without a value: "ADDRESS:PORT"
    std::string_view help;      // one line for --help
};

// What a program takes on its command line and tells about itself.
struct Program {
    std::string_view name;    // "multi-relay"
    std::string_view summary; // one line: what it is
    // The operands after the options ("<folder>"), their least and most count.
    std::string_view operands;
    std::size_t minOperands = 0;
    std::size_t maxOperands = 0;
    // Options beyond --help and --version.
    std::vector<Option> options;
    // A window program: Qt's own options (-platform NAME, -display NAME,
    // -style NAME, -reverse, ...) are left in the argument list for Qt.
    bool takesQtOptions = false;
    // The rest of --help after the options: settings, log, exit status.
    std::string details;
};

// A command line that the program may run with.
struct CommandLine {
    // The value of each option given, by name ("" for an option without one).
    std::map<std::string, std::string, std::less<>> values;
    std::vector<std::string> operands;
    // The Qt options given, by name without dashes ("platform"), left for Qt.
    std::vector<std::string> qtOptions;

    bool has(std::string_view name) const { return values.find(name) != values.end(); }
    // The value of an option given with one: none when it was not given.
    std::optional<std::string> value(std::string_view name) const {
        const auto given = values.find(name);
        return given == values.end() ? std::nullopt : std::optional(given->second);
    }
    bool hasQtOption(std::string_view name) const;
};

// The exit status of a command line the program cannot run with.
inline constexpr int usageExitStatus = 2;

// Reads the arguments after argv[0]. --help writes the program's help to
// standard output, --version its name and version; both give exit status 0.
// An unknown option, a missing value or a wrong number of operands writes one
// line with a hint to standard error and gives usageExitStatus. Otherwise it
// gives no status, and the command line in `read`. Touches nothing else: call
// it first in main, before the application object and any file.
std::optional<int> readCommandLine(int argc, char** argv, const Program& program,
                                   CommandLine& read);

// The text --help writes.
std::string helpText(const Program& program);

// The project's version, "0.1.0".
std::string_view version();

} // namespace cli
