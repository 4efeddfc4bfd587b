// What the window programs say when they start on a machine without a
// screen and without a login session's runtime folder: only their own lines
// (each "<program>: ..." or "yyyy-MM-dd HH:mm:ss <program>: ..."), none of
// Qt's platform words that nobody can act on, also before a usage error; a
// private runtime folder of their own; and Qt's real warnings still.
#include "tests/system/HeadlessProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int generousMs = 60000;

struct ProgramCase {
    const char* name;
    const char* path;
    const char* startLine; // the last line of its start on standard output, a pattern
};

void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << c.name;
}

// A program copied into a folder of its own, without settings, run with a
// temporary folder of the test's own and no XDG_RUNTIME_DIR.
class QuietProgram {
public:
    explicit QuietProgram(const ProgramCase& c, const QStringList& arguments = {})
        : name_(QString::fromLatin1(c.name)) {
        const QString program = folder_.filePath(name_);
        if (!QFile::copy(QString::fromLatin1(c.path), program))
            throw std::runtime_error(std::string("cannot copy ") + c.path);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"XDG_RUNTIME_DIR"_s);
        environment.insert(u"TMPDIR"_s, temporary_.path());
        // Nothing to reach: mysql-relay's default socket is no server's.
        environment.insert(u"MYSQL_UNIX_PORT"_s, folder_.filePath(u"no-server.sock"_s));
        program_ = std::make_unique<HeadlessProgram>(program, environment, arguments);
    }

    HeadlessProgram& program() { return *program_; }
    QString runtimeFolder() const {
        return temporary_.filePath(u"runtime-"_s +
                                   QString::fromLocal8Bit(getpwuid(geteuid())->pw_name));
    }

    // The lines of standard error that are not the program's own.
    QStringList foreignErrorLines() {
        const QRegularExpression own(u"^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d )?"_s +
                                     QRegularExpression::escape(name_) + u": "_s);
        QStringList foreign;
        for (const QString& line : program_->errorOutput().split(u'\n', Qt::SkipEmptyParts)) {
            if (!own.match(line).hasMatch())
                foreign << line;
        }
        return foreign;
    }

private:
    QString name_;
    QTemporaryDir folder_;
    QTemporaryDir temporary_;
    std::unique_ptr<HeadlessProgram> program_;
};

class QuietStart : public testing::TestWithParam<ProgramCase> {};

TEST_P(QuietStart, ShowsNoQtWordsAndMakesAPrivateRuntimeFolder) {
    QuietProgram quiet(GetParam());
    ASSERT_TRUE(quiet.program().waitForLine(echoedLine(QString::fromUtf8(GetParam().startLine)),
                                            generousMs))
        << quiet.program().transcript().toStdString();
    quiet.program().terminate();
    ASSERT_TRUE(quiet.program().waitForExit(generousMs));
    EXPECT_EQ(quiet.foreignErrorLines(), QStringList())
        << quiet.program().transcript().toStdString();
    struct stat status {};
    ASSERT_EQ(lstat(QFile::encodeName(quiet.runtimeFolder()).constData(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(status.st_uid, geteuid());
}

TEST_P(QuietStart, AUsageErrorAfterQtHasStartedIsTheProgramsOwnLineAlone) {
    QuietProgram quiet(GetParam(), {u"--metrics"_s, u"no-port"_s});
    ASSERT_TRUE(quiet.program().waitForExit(generousMs));
    EXPECT_EQ(quiet.program().exitStatus(), 2);
    EXPECT_EQ(quiet.foreignErrorLines(), QStringList())
        << quiet.program().transcript().toStdString();
    EXPECT_TRUE(quiet.program().errorOutput().contains(u"--metrics no-port: no port"_s))
        << quiet.program().transcript().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Gateways, QuietStart,
    testing::Values(ProgramCase{"multi-relay", RELAY_MULTI_RELAY_PROGRAM, "启动成功  .*"},
                    ProgramCase{"mysql-relay", RELAY_MYSQL_RELAY_PROGRAM, "启动监控成功..  .*"},
                    ProgramCase{"ado-relay", RELAY_ADO_RELAY_PROGRAM, "启动成功  .*"},
                    ProgramCase{"ado-relay-auto", RELAY_ADO_RELAY_AUTO_PROGRAM,
                                "启动监控成功..  .*"}),
    [](const testing::TestParamInfo<ProgramCase>& c) {
        return QString::fromLatin1(c.param.name).remove(u'-').toStdString();
    });

// A warning that names something the user can mend passes the quiet start.
TEST(QuietStartKeeps, QtsRealWarnings) {
    QuietProgram quiet(ProgramCase{"multi-relay", RELAY_MULTI_RELAY_PROGRAM, ""},
                       {u"-style"_s, u"no-such-style"_s});
    ASSERT_TRUE(quiet.program().waitForLine(echoedLine(u"启动成功  .*"_s), generousMs))
        << quiet.program().transcript().toStdString();
    quiet.program().terminate();
    ASSERT_TRUE(quiet.program().waitForExit(generousMs));
    EXPECT_EQ(quiet.foreignErrorLines().value(0),
              u"QApplication: invalid style override 'no-such-style' passed, ignoring it."_s)
        << quiet.program().transcript().toStdString();
}

// A runtime folder that the account has made already, open to others, is
// made private; one that belongs to another account is left to Qt, which
// says so.
TEST(QuietStartKeeps, TheAccountsOwnRuntimeFolderMadePrivateAndAnotherAccountsNamedByQt) {
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own ? "own folder" : "another account's folder");
        QTemporaryDir temporary;
        const QString folder = temporary.filePath(
            u"runtime-"_s + QString::fromLocal8Bit(getpwuid(geteuid())->pw_name));
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0755), 0);
        if (!own) {
            ASSERT_EQ(chown(QFile::encodeName(folder).constData(), 65534, 65534), 0)
                << "the test gives the folder to nobody, which needs root";
        }
        QTemporaryDir programFolder;
        const QString program = programFolder.filePath(u"multi-relay"_s);
        ASSERT_TRUE(QFile::copy(QStringLiteral(RELAY_MULTI_RELAY_PROGRAM), program));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"XDG_RUNTIME_DIR"_s);
        environment.insert(u"TMPDIR"_s, temporary.path());
        HeadlessProgram relay(program, environment);
        ASSERT_TRUE(relay.waitForLine(echoedLine(u"启动成功  .*"_s), generousMs))
            << relay.transcript().toStdString();
        relay.terminate();
        ASSERT_TRUE(relay.waitForExit(generousMs));
        struct stat status {};
        ASSERT_EQ(lstat(QFile::encodeName(folder).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, own ? 0700u : 0755u);
        EXPECT_EQ(relay.errorOutput().contains(u"QStandardPaths: "_s), !own)
            << relay.transcript().toStdString();
    }
}

} // namespace
