// One running instance of each gateway program per settings folder, tried
// with the real programs started as on a machine without a screen: a second
// start in the same folder is refused and names the first, a lock left by a
// killed process is taken over, and a folder that cannot hold a lock file is
// no reason to refuse.
#include "tests/system/HeadlessProgram.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int generousMs = 60000;

struct ProgramCase {
    const char* name;
    const char* path;
};

void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsFolderLock : public testing::TestWithParam<ProgramCase> {
protected:
    SettingsFolderLock() {
        const QString program = QString::fromLatin1(GetParam().name);
        path_ = folder_.filePath(program);
        if (!QFile::copy(QString::fromLatin1(GetParam().path), path_))
            throw std::runtime_error("cannot copy " + program.toStdString());
        // multi-relay runs a cycle every second on its defaults, whose
        // database file is missing: a log line now and then, not a flood.
        QFile config(folder_.filePath(u"config.ini"_s));
        if (!config.open(QIODevice::WriteOnly) || config.write("[config]\nsend_speed=1000\n") < 0)
            throw std::runtime_error("cannot write config.ini");
    }

    QString program() const { return QString::fromLatin1(GetParam().name); }
    QString lockFile() const { return folder_.filePath(u"."_s + program() + u".lock"_s); }

    // Starts the program and waits for its first log line: it holds the lock
    // from then on.
    std::unique_ptr<HeadlessProgram> startRunning() {
        auto started =
            std::make_unique<HeadlessProgram>(path_, QProcessEnvironment::systemEnvironment());
        EXPECT_TRUE(started->waitForLine(echoedLine(u".+"_s), generousMs))
            << started->transcript().toStdString();
        return started;
    }

    QTemporaryDir folder_;
    QString path_;
};

TEST_P(SettingsFolderLock, ASecondStartInTheSameFolderIsRefusedAndNamesTheFirst) {
    const auto first = startRunning();
    ASSERT_TRUE(first->running());

    HeadlessProgram second(path_, QProcessEnvironment::systemEnvironment());
    ASSERT_TRUE(second.waitForExit(generousMs)) << second.transcript().toStdString();
    EXPECT_EQ(second.exitStatus(), 3);
    EXPECT_TRUE(second.outputLines().isEmpty()) << second.transcript().toStdString();
    const QString expected = u"%1: another %1 runs with the settings folder %2/ (PID %3 on host "_s
                                 .arg(program(), folder_.path())
                                 .arg(first->pid());
    EXPECT_TRUE(second.errorOutput().contains(expected)) << second.transcript().toStdString();
    EXPECT_TRUE(
        second.errorOutput().contains(u"lock file %1); this one does not start"_s.arg(lockFile())))
        << second.transcript().toStdString();
    EXPECT_TRUE(first->running()) << "the first goes on";
}

TEST_P(SettingsFolderLock, TheLockOfAKilledProcessIsTakenOverByTheNextStart) {
    auto first = startRunning();
    first->killHard();
    ASSERT_TRUE(QFile::exists(lockFile())) << "a killed process leaves its lock file";

    const auto next = startRunning();
    EXPECT_TRUE(next->running());
    EXPECT_FALSE(next->errorOutput().contains(u"another"_s)) << next->transcript().toStdString();

    // And the new holder refuses the one after it.
    HeadlessProgram third(path_, QProcessEnvironment::systemEnvironment());
    ASSERT_TRUE(third.waitForExit(generousMs)) << third.transcript().toStdString();
    EXPECT_EQ(third.exitStatus(), 3);
    EXPECT_TRUE(third.errorOutput().contains(u"(PID %1 on host "_s.arg(next->pid())))
        << third.transcript().toStdString();
}

// Run by an account that may not write the folder (the tests run as root,
// whom no folder refuses), the program says so and runs all the same.
TEST_P(SettingsFolderLock, AFolderThatCannotHoldALockFileIsNoReasonToRefuse) {
    ASSERT_TRUE(QFile::setPermissions(
        folder_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                            QFileDevice::ReadOther | QFileDevice::ExeOther));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, folder_.path());
    HeadlessProgram unprivileged(u"/usr/sbin/runuser"_s, environment,
                                 {u"-u"_s, u"nobody"_s, u"--"_s, path_});
    ASSERT_TRUE(unprivileged.waitForLine(echoedLine(u".+"_s), generousMs))
        << unprivileged.transcript().toStdString();
    EXPECT_TRUE(unprivileged.running());
    EXPECT_TRUE(unprivileged.errorOutput().contains(
        u"%1: cannot make the lock file %2 (the folder is not writable): running without a "
        u"guard against a second %1 in this folder"_s.arg(program(), lockFile())))
        << unprivileged.transcript().toStdString();
    EXPECT_FALSE(QFile::exists(lockFile()));
}

INSTANTIATE_TEST_SUITE_P(Gateways, SettingsFolderLock,
                         testing::Values(ProgramCase{"multi-relay", RELAY_MULTI_RELAY_PROGRAM},
                                         ProgramCase{"mysql-relay", RELAY_MYSQL_RELAY_PROGRAM},
                                         ProgramCase{"ado-relay", RELAY_ADO_RELAY_PROGRAM},
                                         ProgramCase{"ado-relay-auto",
                                                     RELAY_ADO_RELAY_AUTO_PROGRAM}),
                         [](const testing::TestParamInfo<ProgramCase>& c) {
                             QString name = QString::fromLatin1(c.param.name);
                             name.remove(u'-');
                             return name.toStdString();
                         });

} // namespace
