// One running gateway per settings file, tried with the real programs started
// as on a machine without a screen: a second start on the same settings file
// is refused and names the first, whichever program or copy of a program it
// is; a lock left by a killed process is taken over, also by another account
// than the one that made it; a lock file this account cannot open is named
// with the command that removes it; and a folder that cannot hold a lock
// file is no reason to refuse.
#include "tests/system/HeadlessProgram.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int generousMs = 60000;

struct ProgramCase {
    const char* name;
    const char* path;
    const char* settingsFile;
};

void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << c.name;
}

const ProgramCase multiRelay{"multi-relay", RELAY_MULTI_RELAY_PROGRAM, "config.ini"};
const ProgramCase mysqlRelay{"mysql-relay", RELAY_MYSQL_RELAY_PROGRAM, "db.ini"};
const ProgramCase adoRelay{"ado-relay", RELAY_ADO_RELAY_PROGRAM, "conn.udl"};
const ProgramCase adoRelayAuto{"ado-relay-auto", RELAY_ADO_RELAY_AUTO_PROGRAM, "conn.udl"};

// A folder of gateways: each program copied in under the name given, and a
// config.ini that keeps multi-relay's cycles (whose database file is
// missing) to a log line now and then.
class GatewayFolder {
public:
    GatewayFolder() {
        QFile config(path(u"config.ini"_s));
        if (!config.open(QIODevice::WriteOnly) || config.write("[config]\nsend_speed=1000\n") < 0)
            throw std::runtime_error("cannot write config.ini");
    }

    QString path(const QString& name) const { return folder_.filePath(name); }
    QString folder() const { return folder_.path(); }
    QString lockFile(const ProgramCase& program) const {
        return path(u"."_s + QString::fromLatin1(program.settingsFile) + u".lock"_s);
    }
    QString settingsFile(const ProgramCase& program) const {
        return path(QString::fromLatin1(program.settingsFile));
    }

    // The program under the name given (its own name unless said otherwise).
    QString add(const ProgramCase& program, const QString& as = {}) const {
        const QString copy = path(as.isEmpty() ? QString::fromLatin1(program.name) : as);
        if (!QFileInfo::exists(copy) && !QFile::copy(QString::fromLatin1(program.path), copy))
            throw std::runtime_error("cannot copy " + copy.toStdString());
        return copy;
    }

    // Readable and writable for every account, as the settings folder of an
    // account's gateway is for that account.
    void openToEveryone() const {
        if (!QFile::setPermissions(folder(), QFileDevice::Permissions(0x7777)))
            throw std::runtime_error("cannot open the folder to other accounts");
    }

private:
    QTemporaryDir folder_;
};

const QStringList asNobody{u"/usr/sbin/runuser"_s, u"-u"_s, u"nobody"_s, u"--"_s};

// Starts the program, through `via` (runuser) when given, with its folder as
// its home.
std::unique_ptr<HeadlessProgram> launch(const QString& path, const QStringList& via) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, QFileInfo(path).absolutePath());
    return via.isEmpty()
               ? std::make_unique<HeadlessProgram>(path, environment)
               : std::make_unique<HeadlessProgram>(via.first(), environment, via.mid(1) << path);
}

// Starts the program and waits for its first log line: it holds the lock
// from then on.
std::unique_ptr<HeadlessProgram> startRunning(const QString& path, const QStringList& via = {}) {
    auto started = launch(path, via);
    EXPECT_TRUE(started->waitForLine(echoedLine(u".+"_s), generousMs))
        << started->transcript().toStdString();
    return started;
}

// Starts the program and waits until it has ended by itself, refused.
std::unique_ptr<HeadlessProgram> startRefused(const QString& path, const QStringList& via = {}) {
    auto refused = launch(path, via);
    EXPECT_TRUE(refused->waitForExit(generousMs)) << refused->transcript().toStdString();
    EXPECT_EQ(refused->exitStatus(), 3) << refused->transcript().toStdString();
    EXPECT_TRUE(refused->outputLines().isEmpty()) << refused->transcript().toStdString();
    return refused;
}

class SettingsFileLock : public testing::TestWithParam<ProgramCase> {
protected:
    GatewayFolder folder_;
};

TEST_P(SettingsFileLock, ASecondStartOnTheSameSettingsFileIsRefusedAndNamesTheFirst) {
    const QString path = folder_.add(GetParam());
    const auto first = startRunning(path);
    ASSERT_TRUE(first->running());

    const auto second = startRefused(path);
    const QString expected =
        u"%1: another gateway runs on the settings file %2 (%1, PID %3 on host "_s
            .arg(QString::fromLatin1(GetParam().name), folder_.settingsFile(GetParam()))
            .arg(first->pid());
    EXPECT_TRUE(second->errorOutput().contains(expected)) << second->transcript().toStdString();
    EXPECT_TRUE(second->errorOutput().contains(
        u"lock file %1); this one does not start"_s.arg(folder_.lockFile(GetParam()))))
        << second->transcript().toStdString();
    EXPECT_TRUE(first->running()) << "the first goes on";
}

TEST_P(SettingsFileLock, TheLockOfAKilledProcessIsTakenOverByTheNextStart) {
    const QString path = folder_.add(GetParam());
    auto first = startRunning(path);
    first->killHard();
    ASSERT_TRUE(QFile::exists(folder_.lockFile(GetParam()))) << "a killed process leaves it";

    const auto next = startRunning(path);
    EXPECT_TRUE(next->running());
    EXPECT_FALSE(next->errorOutput().contains(u"another"_s)) << next->transcript().toStdString();

    // And the new holder refuses the one after it.
    const auto third = startRefused(path);
    EXPECT_TRUE(third->errorOutput().contains(u", PID %1 on host "_s.arg(next->pid())))
        << third->transcript().toStdString();
}

// The lock is the kernel's and goes with its process, not a file's age: a
// holder that has run for long is never taken for a dead one.
TEST_P(SettingsFileLock, ALiveHoldersLockIsNeverTakenOverHoweverOldItsFileIs) {
    const QString path = folder_.add(GetParam());
    const auto first = startRunning(path);
    QFile lock(folder_.lockFile(GetParam()));
    ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
    ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addDays(-1),
                                 QFileDevice::FileModificationTime));
    lock.close();

    startRefused(path);
    EXPECT_TRUE(first->running());
}

// A lock that a gateway run as root left behind (the file root's, mode
// 0644) is taken over by the gateway's own account, in a folder it may
// write (the package's settings folders let their group write) and in one
// it may not.
TEST_P(SettingsFileLock, ADeadHoldersLockIsTakenOverWhicheverAccountMadeIt) {
    for (const bool folderWritable : {true, false}) {
        SCOPED_TRACE(folderWritable ? "folder writable" : "folder read-only");
        GatewayFolder folder;
        const QString path = folder.add(GetParam());
        folder.openToEveryone();
        auto asRoot = startRunning(path);
        asRoot->killHard();
        const QStringList locks =
            QDir(folder.folder()).entryList({u".*.lock"_s}, QDir::Files | QDir::Hidden);
        ASSERT_EQ(locks.size(), 1) << "the killed process leaves its lock file";
        ASSERT_EQ(QFileInfo(folder.path(locks.first())).ownerId(), 0u);
        if (!folderWritable) {
            ASSERT_TRUE(QFile::setPermissions(folder.folder(), QFileDevice::Permissions(0x7755)));
        }

        const auto unprivileged = startRunning(path, asNobody);
        EXPECT_TRUE(unprivileged->running()) << unprivileged->transcript().toStdString();
        EXPECT_FALSE(unprivileged->errorOutput().contains(u"another"_s))
            << unprivileged->transcript().toStdString();
        // It holds the lock now: a second start as either account is refused.
        startRefused(path, asNobody);
        startRefused(path);
    }
}

// A lock file that the gateway's account cannot even open (root's, mode
// 0600) may be a live holder's: the start is refused with the command that
// removes it.
TEST_P(SettingsFileLock, ALockFileTheAccountCannotOpenIsNamedWithTheCommandThatRemovesIt) {
    const QString path = folder_.add(GetParam());
    folder_.openToEveryone();
    QFile lock(folder_.lockFile(GetParam()));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write("1\nelsewhere\nmulti-relay\n");
    lock.close();
    ASSERT_TRUE(lock.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    const auto refused = startRefused(path, asNobody);
    EXPECT_TRUE(refused->errorOutput().contains(
        u"the lock file %1 belongs to the account root and cannot be opened by this one"_s.arg(
            folder_.lockFile(GetParam()))))
        << refused->transcript().toStdString();
    EXPECT_TRUE(
        refused->errorOutput().contains(u"as root: rm %1"_s.arg(folder_.lockFile(GetParam()))))
        << refused->transcript().toStdString();
}

// Run by an account that may not write the folder (the tests run as root,
// whom no folder refuses), the program says so and runs all the same.
TEST_P(SettingsFileLock, AFolderThatCannotHoldALockFileIsNoReasonToRefuse) {
    const QString path = folder_.add(GetParam());
    ASSERT_TRUE(QFile::setPermissions(folder_.folder(), QFileDevice::Permissions(0x7755)));
    const auto unprivileged = startRunning(path, asNobody);
    EXPECT_TRUE(unprivileged->running());
    EXPECT_TRUE(unprivileged->errorOutput().contains(
        u"%1: cannot make the lock file %2 (the folder is not writable): running without a "
        u"guard against a second gateway on %3"_s.arg(QString::fromLatin1(GetParam().name),
                                                      folder_.lockFile(GetParam()),
                                                      folder_.settingsFile(GetParam()))))
        << unprivileged->transcript().toStdString();
    EXPECT_FALSE(QFile::exists(folder_.lockFile(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Gateways, SettingsFileLock,
                         testing::Values(multiRelay, mysqlRelay, adoRelay, adoRelayAuto),
                         [](const testing::TestParamInfo<ProgramCase>& c) {
                             QString name = QString::fromLatin1(c.param.name);
                             name.remove(u'-');
                             return name.toStdString();
                         });

// Two programs, or two copies of one, that read the same settings file
// refuse each other, whatever they are called; programs on different
// settings files in one folder run side by side.
TEST(OneLockPerSettingsFile, IsTheSettingsFilesWhateverTheProgramIsCalled) {
    const struct {
        const char* what;
        ProgramCase first;
        QString firstAs;
        ProgramCase second;
        QString secondAs;
        bool refused;
    } cases[] = {
        {"ado-relay and ado-relay-auto on one conn.udl", adoRelay, {}, adoRelayAuto, {}, true},
        {"ado-relay-auto and ado-relay on one conn.udl", adoRelayAuto, {}, adoRelay, {}, true},
        {"a renamed copy of multi-relay", multiRelay, {}, multiRelay, u"multi-relay.old"_s, true},
        {"a hard link to multi-relay", multiRelay, {}, multiRelay, u"link"_s, true},
        {"multi-relay beside mysql-relay", multiRelay, {}, mysqlRelay, {}, false},
        {"mysql-relay beside ado-relay-auto", mysqlRelay, {}, adoRelayAuto, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GatewayFolder folder;
        const QString first = folder.add(c.first, c.firstAs);
        QString second;
        if (c.secondAs == u"link"_s) {
            second = folder.path(u"multi-relay-link"_s);
            ASSERT_EQ(
                ::link(QFile::encodeName(first).constData(), QFile::encodeName(second).constData()),
                0);
        } else {
            second = folder.add(c.second, c.secondAs);
        }
        const auto running = startRunning(first);
        if (!c.refused) {
            const auto beside = startRunning(second);
            EXPECT_TRUE(beside->running()) << beside->transcript().toStdString();
            EXPECT_TRUE(running->running());
            continue;
        }
        const auto refused = startRefused(second);
        EXPECT_TRUE(refused->errorOutput().contains(
            u"another gateway runs on the settings file %1 (%2, PID %3 on host "_s
                .arg(folder.settingsFile(c.first), QString::fromLatin1(c.first.name))
                .arg(running->pid())))
            << refused->transcript().toStdString();
        EXPECT_TRUE(running->running());
    }
}

} // namespace
