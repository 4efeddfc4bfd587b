// Every program's command line, with the real programs started as on a
// machine without a screen: --help and --version answer and end without
// starting anything (no window, no display, no file made in the program's
// folder), an unknown option or operand is a usage error, Qt's own options
// still pass, and the demo client without a display says so.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Starts real program files from a temporary folder and judges them by exit status, standard
// output, standard error and what is left in that folder. A ProgramCase parameter goes to the
// CommandLine fixture, which copies the program under its own name; run() then starts the copy and
// returns an Outcome for the test to check. The derived fixtures reuse that machinery for smaller
// sets of programs, since googletest ties a set of parameters to a fixture class. Display
// variables are taken out of each run's environment unless a test puts one back.
struct ProgramCase {
    const char* name;
    const char* path;
    const char* settingsFile; // "" for a program without one
    bool window;
};

// googletest finds this by argument-dependent lookup and prints the program's name for the
// parameter, where it would otherwise dump the struct's bytes.
void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << c.name;
}

// The default of -1 stands until a normal exit is seen, so a crash or a timeout can't be mistaken
// for status 0, 1 or 2.
struct Outcome {
    int exitCode = -1; // -1: a signal ended it, or it did not end
    QString out;
    QString err;
};

// Lets a test stream a whole run into an assertion, so that a failure shows both output streams
// beside the status.
std::ostream& operator<<(std::ostream& os, const Outcome& run) {
    return os << "exit " << run.exitCode << "\nstdout:\n"
              << run.out.toStdString() << "stderr:\n"
              << run.err.toStdString();
}

class CommandLine : public testing::TestWithParam<ProgramCase> {
protected:
    // googletest builds a new fixture for each test, so no test sees files left by another. The
    // copy matters because expectNothingStarted() lists the program's own folder. QFile::copy
    // keeps the permissions, so the copy can be executed, and the exception fails the test before
    // its body runs.
    CommandLine() {
        path_ = folder_.filePath(name());
        if (!QFile::copy(QString::fromLatin1(GetParam().path), path_))
            throw std::runtime_error("cannot copy " + name().toStdString());
    }

    QString name() const { return QString::fromLatin1(GetParam().name); }

    // Runs the copy once to its end. The entries of set have the form NAME=value and are applied
    // after the display variables are removed, so a test can name a display of its own.
    Outcome run(const QStringList& arguments, const QStringList& set = {}) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(variable));
        // Only the first equals sign separates: DISPLAY=:7391 gives the name DISPLAY and the value
        // :7391, and further equals signs would stay in the value.
        for (const QString& line : set)
            environment.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
        process.setProcessEnvironment(environment);
        // With the working directory in the same folder, a file created by a relative path shows
        // up in expectNothingStarted() too.
        process.setWorkingDirectory(folder_.path());
        process.start(path_, arguments);
        Outcome result;
        // Also false when the program could not be started. The second wait, after kill(), lets
        // the process end before the QProcess is destroyed, and the result keeps -1 with both
        // texts empty.
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        // exitCode() means something only after a normal exit, so a crash leaves -1 in place.
        if (process.exitStatus() == QProcess::NormalExit)
            result.exitCode = process.exitCode();
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // Nothing but the program itself in its folder: no lock file, no
    // settings file, no database file.
    void expectNothingStarted() {
        // Hidden entries are listed because the lock file's name begins with a dot, as in
        // .config.ini.lock. The comparison is with the whole list, so one extra entry of whatever
        // name fails it.
        EXPECT_EQ(
            QDir(folder_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{name()});
    }

    // Declared before path_ and ready when the constructor's body builds the path from it; its
    // destructor removes the folder with the copy.
    QTemporaryDir folder_;
    QString path_;
};

TEST_P(CommandLine, HelpTellsWhatItIsItsSettingsItsLogAndItsExitStatusAndEnds) {
    for (const QString& option : {u"--help"_s, u"-h"_s}) {
        const Outcome help = run({option});
        ASSERT_EQ(help.exitCode, 0) << help;
        // RELAY_VERSION has to be a string literal: the compiler joins it with the literals on
        // both sides into one UTF-16 string.
        EXPECT_TRUE(help.out.startsWith(name() + u" " RELAY_VERSION " - "_s)) << help;
        EXPECT_TRUE(help.out.contains(u"Usage: "_s + name())) << help;
        EXPECT_TRUE(help.out.contains(u"--version"_s)) << help;
        EXPECT_TRUE(help.out.contains(u"\nExit status:\n  0  "_s)) << help;
        EXPECT_TRUE(help.out.contains(u"  2  a wrong command line"_s)) << help;
        EXPECT_TRUE(help.out.contains(u"See "_s + name() + u"(1)"_s)) << help;
        const QString settingsFile = QString::fromLatin1(GetParam().settingsFile);
        // The programs with an empty settingsFile skip these checks, as they have no settings
        // folder, log or lock to tell of.
        if (!settingsFile.isEmpty()) {
            EXPECT_TRUE(help.out.contains(u"Settings: "_s + settingsFile +
                                          u" in its settings folder\n  "_s + folder_.path() +
                                          u"/\n"_s))
                << help;
            EXPECT_TRUE(help.out.contains(u"/var/lib/sms-relay/"_s + name() + u'/')) << help;
            EXPECT_TRUE(help.out.contains(u"\nLog: "_s)) << help;
            EXPECT_TRUE(help.out.contains(u"standard output"_s)) << help;
            EXPECT_TRUE(help.out.contains(u"the lock file ."_s + settingsFile + u".lock"_s))
                << help;
            EXPECT_TRUE(
                help.out.contains(u"  3  another gateway runs on the same "_s + settingsFile))
                << help;
        }
        EXPECT_TRUE(help.err.isEmpty()) << help;
    }
    expectNothingStarted();
}

TEST_P(CommandLine, VersionIsTheProjectsAndEnds) {
    const Outcome version = run({u"--version"_s});
    ASSERT_EQ(version.exitCode, 0) << version;
    EXPECT_EQ(version.out, name() + u" " RELAY_VERSION "\n"_s);
    EXPECT_TRUE(version.err.isEmpty()) << version;
    expectNothingStarted();
}

TEST_P(CommandLine, AnUnknownOptionIsAUsageErrorWithAOneLineHint) {
    // The last case fixes the precedence: a wrong option beside --help still gives status 2 and no
    // help text on standard output.
    const struct {
        QStringList arguments;
        QString named;
    } cases[] = {
        {{u"--bogus"_s}, u"'--bogus'"_s},
        {{u"-x"_s}, u"'-x'"_s},
        {{u"--version=2"_s}, u"'--version' takes no value"_s},
        {{u"--help"_s, u"--bogus"_s}, u"'--bogus'"_s},
    };
    for (const auto& c : cases) {
        const Outcome wrong = run(c.arguments);
        EXPECT_EQ(wrong.exitCode, 2) << c.arguments.join(u' ').toStdString() << "\n" << wrong;
        EXPECT_TRUE(wrong.out.isEmpty()) << wrong;
        // Exactly one newline means a single finished line, so the hint can't grow into the full
        // usage text.
        EXPECT_EQ(wrong.err.count(u'\n'), 1) << wrong;
        EXPECT_TRUE(wrong.err.startsWith(name() + u": "_s)) << wrong;
        EXPECT_TRUE(wrong.err.contains(c.named)) << wrong;
        EXPECT_TRUE(wrong.err.contains(u"--help"_s)) << wrong;
    }
    expectNothingStarted();
}

TEST_P(CommandLine, AnOperandIsAUsageErrorWhereTheProgramTakesNone) {
    // For the program without a window an operand is needed: none is an error, and so are two. It
    // leaves here, before the check with the word extra, which could be a valid single operand.
    if (!GetParam().window) {
        const Outcome none = run({});
        EXPECT_EQ(none.exitCode, 2) << none;
        EXPECT_EQ(none.err.count(u'\n'), 1) << none;
        const Outcome two = run({folder_.path(), folder_.path()});
        EXPECT_EQ(two.exitCode, 2) << two;
        return;
    }
    const Outcome extra = run({u"extra"_s});
    EXPECT_EQ(extra.exitCode, 2) << extra;
    EXPECT_TRUE(extra.err.contains(u"'extra'"_s)) << extra;
    expectNothingStarted();
}

// A fixture of its own, so that these tests get only the programs with a window; the tests of
// CommandLine are not repeated for it.
class WindowCommandLine : public CommandLine {};

TEST_P(WindowCommandLine, QtsOwnOptionsStillPass) {
    // Each list ends in --version, so the program has to get past Qt's options, in both the spaced
    // and the equals form, and still end without showing a window.
    for (const QStringList& arguments :
         {QStringList{u"-platform"_s, u"offscreen"_s, u"--version"_s},
          QStringList{u"--platform=offscreen"_s, u"-reverse"_s, u"--version"_s},
          QStringList{u"-style"_s, u"Fusion"_s, u"--version"_s}}) {
        const Outcome passed = run(arguments);
        EXPECT_EQ(passed.exitCode, 0) << arguments.join(u' ').toStdString() << "\n" << passed;
        EXPECT_EQ(passed.out, name() + u" " RELAY_VERSION "\n"_s);
    }
}

// The order counts: the Windows instantiation below takes everything but the last entry, so a new
// program with a window goes before relay-check.
const ProgramCase programs[] = {
    {"multi-relay", RELAY_MULTI_RELAY_PROGRAM, "config.ini", true},
    {"mysql-relay", RELAY_MYSQL_RELAY_PROGRAM, "db.ini", true},
    {"ado-relay", RELAY_ADO_RELAY_PROGRAM, "conn.udl", true},
    {"ado-relay-auto", RELAY_ADO_RELAY_AUTO_PROGRAM, "conn.udl", true},
    {"sms-api-demo", RELAY_SMS_API_DEMO_PROGRAM, "", true},
    {"relay-check", RELAY_CHECK_PROGRAM, "", false}, // the one without a window: last
};
// googletest allows only letters, digits and underscores in these names, so ado-relay-auto becomes
// adorelayauto. The results must stay distinct within a suite.
std::string caseName(const testing::TestParamInfo<ProgramCase>& param) {
    QString name = QString::fromLatin1(param.param.name);
    return name.remove(u'-').toStdString();
}
INSTANTIATE_TEST_SUITE_P(Programs, CommandLine, testing::ValuesIn(programs), caseName);
// The end pointer is one short of the array's end: with six entries it takes the first five.
INSTANTIATE_TEST_SUITE_P(Windows, WindowCommandLine,
                         testing::ValuesIn(programs, programs + std::size(programs) - 1), caseName);

class DemoWithoutDisplay : public CommandLine {};

TEST_P(DemoWithoutDisplay, SaysSoAndExitsWithStatusOneNotAnAbort) {
    // run() has removed both display variables, and an abort would show as -1 instead of 1.
    const Outcome none = run({});
    EXPECT_EQ(none.exitCode, 1) << none;
    EXPECT_TRUE(
        none.err.contains(u"sms-api-demo: no display (DISPLAY and WAYLAND_DISPLAY are empty)"_s))
        << none;
    // A display that is named but cannot be reached: Qt's fatal message, and
    // the program's own line, instead of an abort.
    const Outcome unreachable = run({}, {u"DISPLAY=:7391"_s});
    EXPECT_EQ(unreachable.exitCode, 1) << unreachable;
    EXPECT_TRUE(unreachable.err.contains(
        u"sms-api-demo: cannot open its window: no display could be reached"_s))
        << unreachable;
}

INSTANTIATE_TEST_SUITE_P(Demo, DemoWithoutDisplay,
                         testing::Values(ProgramCase{"sms-api-demo", RELAY_SMS_API_DEMO_PROGRAM, "",
                                                     true}),
                         [](const auto&) { return std::string("smsapidemo"); });

} // namespace
