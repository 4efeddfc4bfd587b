// The command-line reader on argument lists of its own: options with a
// value in both spellings, Qt's options left for Qt, "--" ending the options,
// and each kind of usage error, with the help that lists every option.
#include "cli/CommandLine.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A window program with an option that takes a value, as a gateway may have.
cli::Program windowProgram() {
    // An empty second field marks an option without a value, so --quiet=yes is an error below.
    return {
        .name = "example-relay",
        .summary = "a program of the test's own",
        .operands = {},
        .options = {{"--listen", "ADDRESS:PORT", "where to listen"}, {"--quiet", "", "say less"}},
        .takesQtOptions = true,
        .details = {}};
}

// An empty status means the program may go on; a number is the status to exit with.
struct Read {
    std::optional<int> status;
    cli::CommandLine line;
};

Read read(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"example-relay"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // The pointers are taken only once all is complete, since a growing vector may move its
    // strings and leave them dangling.
    std::vector<char*> argv;
    for (std::string& argument : all)
        argv.push_back(argument.data());
    Read result;
    result.status =
        cli::readCommandLine(int(argv.size()), argv.data(), windowProgram(), result.line);
    return result;
}

TEST(CommandLine, AnOptionTakesItsValueInEitherSpellingAndQtsOptionsAreLeftForQt) {
    // --listen takes whatever follows it, even --quiet, and "--listen=" counts as given with an
    // empty value. After -platform, offscreen is that option's value and must not land in
    // operands.
    const struct {
        std::vector<std::string> arguments;
        std::string listen;
    } cases[] = {
        {{"--listen", "127.0.0.1:9100"}, "127.0.0.1:9100"},
        {{"--listen=127.0.0.1:9100"}, "127.0.0.1:9100"},
        {{"--listen="}, ""},
        {{"-platform", "offscreen", "--listen", "[::1]:9100", "--quiet"}, "[::1]:9100"},
        {{"--listen", "--quiet"}, "--quiet"},
    };
    for (const auto& c : cases) {
        const Read got = read(c.arguments);
        ASSERT_FALSE(got.status) << c.arguments.front();
        // Stops here if the option is missing, since values.at would throw.
        ASSERT_TRUE(got.line.has("--listen")) << c.arguments.front();
        EXPECT_EQ(got.line.values.at("--listen"), c.listen);
        EXPECT_TRUE(got.line.operands.empty());
    }
    const Read qt = read({"-platform", "offscreen", "--quiet"});
    // Kept by name, without the dash or the value.
    EXPECT_EQ(qt.line.qtOptions, std::vector<std::string>{"platform"});
    EXPECT_TRUE(qt.line.has("--quiet"));
    EXPECT_FALSE(qt.line.has("--listen"));
}

TEST(CommandLine, EachUsageErrorGivesStatusTwo) {
    // After "--" the word --listen is an operand, and this program takes none. An unknown option
    // after --help is still an error, so help does not win merely by coming first.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--listen"},
                                                      {"--quiet=yes"},
                                                      {"--unknown"},
                                                      {"-x"},
                                                      {"operand"},
                                                      {"--", "--listen"},
                                                      {"--help", "--unknown"}}) {
        const Read got = read(arguments);
        EXPECT_EQ(got.status, cli::usageExitStatus) << arguments.front();
    }
}

TEST(CommandLine, HelpListsEveryOptionWithItsValueAlignedAndEndsWithStatusZero) {
    const std::string help = cli::helpText(windowProgram());
    EXPECT_EQ(help.rfind("example-relay ", 0), 0u) << help;
    // The widest entry, --listen ADDRESS:PORT, is 21 characters, so descriptions start 23
    // characters after the dashes begin: --help is 6 and gets 17 spaces.
    EXPECT_NE(help.find("\n  --help                 show this help (also -h) and exit\n"),
              std::string::npos)
        << help;
    EXPECT_NE(help.find("\n  --listen ADDRESS:PORT  where to listen\n"), std::string::npos) << help;
    EXPECT_NE(help.find("\n  --quiet                say less\n"), std::string::npos) << help;
    // Capturing starts before read, which prints the help itself; comparing the whole output shows
    // that nothing else was written.
    testing::internal::CaptureStdout();
    const Read got = read({"--listen", "x", "--help"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), help);
    EXPECT_EQ(got.status, 0);
}

} // namespace
