#include "settings/SettingsFileLock.h"

#include "core/output/OutputLine.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QSysInfo>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

namespace {

// A refusal ends the program; running without a guard is a warning.
void say(const QString& text, core::Priority priority) {
    core::writeOutputLine(stderr, text, priority);
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString accountOf(uid_t uid) {
    if (const passwd* account = ::getpwuid(uid))
        return QString::fromLocal8Bit(account->pw_name);
    return QString::number(uid);
}

bool sameFile(int fd, const QByteArray& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.constData(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// What the holder wrote into its lock file: its PID, its host and its
// program, a line each.
QStringList holderLines(const QByteArray& path) {
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(4096)).split(u'\n', Qt::SkipEmptyParts);
}

QString holderText(const QByteArray& path) {
    // The holder writes its lines just after it took the lock.
    QStringList lines;
    const QDeadlineTimer patience(1000);
    while ((lines = holderLines(path)).size() < 3 && !patience.hasExpired())
        QThread::msleep(20);
    if (lines.size() < 3)
        return QStringLiteral("a process that has not written its PID yet");
    return QStringLiteral("%1, PID %2 on host %3").arg(lines.at(2), lines.at(0), lines.at(1));
}

void writeHolder(int fd, const QString& program) {
    const QByteArray text =
        QStringLiteral("%1\n%2\n%3\n")
            .arg(QString::number(::getpid()), QSysInfo::machineHostName(), program)
            .toUtf8();
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, text.constData(), text.size(), 0);
    }
    // Readable for whoever a refused start runs as, and writable for the
    // group, so that another account of it can take the file over in place.
    ::fchmod(fd, 0664);
}

// A lock file of another account that this one may read but not write: it is
// replaced by a file of this account's own, locked before it takes the name,
// so that a start that opened the old file meanwhile finds it no longer named
// and tries again. The old file stays locked until then. -1 when the folder
// does not let this account make files; the old lock then stands as it is.
int replacedByOwnFile(const QByteArray& path) {
    const QByteArray fresh = path + '.' + QByteArray::number(::getpid());
    const int fd = ::open(fresh.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(fresh.constData(), path.constData()) != 0) {
        ::unlink(fresh.constData());
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

SettingsFileLock::SettingsFileLock(const QString& settingsFolder, const QString& settingsFile,
                                   const QString& program) {
    path_ = QDir(settingsFolder).filePath(u'.' + settingsFile + QStringLiteral(".lock"));
    const QString settingsPath = QDir(settingsFolder).filePath(settingsFile);
    const QByteArray path = QFile::encodeName(path_);
    // A few rounds: a start that replaced the file meanwhile makes the one
    // this start opened a stale name.
    for (int round = 0; round < 5; ++round) {
        bool writable = true;
        int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0664);
        int error = errno;
        if (fd < 0 && error == EACCES) {
            writable = false;
            fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0 && errno != ENOENT)
                error = errno;
        }
        if (fd < 0) {
            struct stat existing {};
            if (::lstat(path.constData(), &existing) != 0) {
                say(QStringLiteral("%1: cannot make the lock file %2 (%3): running without a "
                                   "guard against a second gateway on %4")
                        .arg(program, path_,
                             error == EACCES || error == EROFS
                                 ? QStringLiteral("the folder is not writable")
                                 : systemError(error),
                             settingsPath),
                    core::Priority::Warning);
                return;
            }
            refused_ = true;
            say(QStringLiteral("%1: the lock file %2 belongs to the account %3 and cannot be "
                               "opened by this one (%4); this one does not start. If no gateway "
                               "runs on %5, remove it: as root: rm %2")
                    .arg(program, path_, accountOf(existing.st_uid), systemError(error),
                         settingsPath),
                core::Priority::Error);
            return;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) {
                refused_ = true;
                say(QStringLiteral("%1: another gateway runs on the settings file %2 (%3, lock "
                                   "file %4); this one does not start, as two would send the "
                                   "same messages")
                        .arg(program, settingsPath, holderText(path), path_),
                    core::Priority::Error);
            } else {
                say(QStringLiteral("%1: cannot lock the lock file %2 (%3): running without a "
                                   "guard against a second gateway on %4")
                        .arg(program, path_, systemError(error), settingsPath),
                    core::Priority::Warning);
            }
            return;
        }
        if (!sameFile(fd, path)) {
            ::close(fd);
            continue;
        }
        if (!writable) {
            if (const int own = replacedByOwnFile(path); own >= 0) {
                ::close(fd);
                fd = own;
                writable = true;
            }
        }
        if (writable)
            writeHolder(fd, program);
        fd_ = fd;
        return;
    }
    refused_ = true;
    say(QStringLiteral("%1: the lock file %2 keeps being replaced by other starts; this one does "
                       "not start")
            .arg(program, path_),
        core::Priority::Error);
}

SettingsFileLock::~SettingsFileLock() {
    if (fd_ < 0)
        return;
    // Removed while still locked: a start that opened it meanwhile finds it
    // no longer named and makes a new one.
    const QByteArray path = QFile::encodeName(path_);
    if (sameFile(fd_, path))
        ::unlink(path.constData());
    ::close(fd_);
}

} // namespace settings
