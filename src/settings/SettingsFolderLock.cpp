#include "settings/SettingsFolderLock.h"

#include "core/ExecutableFolder.h"
#include "core/output/OutputLine.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>
#include <cstdio>

namespace {

// The program's own file name, whatever name it was started by.
QString programName() {
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).fileName();
}

void say(const QString& text, core::Priority priority) {
    core::writeOutputLine(stderr, text, priority);
}

} // namespace

SettingsFolderLock::SettingsFolderLock() {
    const QString program = programName();
    const QString path = core::settingsFolder() + u'.' + program + QStringLiteral(".lock");
    lock_ = std::make_unique<QLockFile>(path);
    if (lock_->tryLock(0))
        return;
    if (lock_->error() != QLockFile::LockFailedError) {
        const QString reason = lock_->error() == QLockFile::PermissionError
                                   ? QStringLiteral(" (the folder is not writable)")
                                   : QString();
        say(QStringLiteral("%1: cannot make the lock file %2%3: running without a guard "
                           "against a second %1 in this folder")
                .arg(program, path, reason),
            core::Priority::Warning);
        return;
    }
    refused_ = true;
    // The holder writes its PID just after it made the file.
    qint64 pid = 0;
    QString host;
    const QDeadlineTimer patience(1000);
    while (!lock_->getLockInfo(&pid, &host, nullptr) && !patience.hasExpired())
        QThread::msleep(20);
    const QString holder = pid > 0 ? QStringLiteral("PID %1 on host %2").arg(pid).arg(host)
                                   : QStringLiteral("a process that has not written its PID yet");
    say(QStringLiteral("%1: another %1 runs with the settings folder %2 (%3, lock file %4); "
                       "this one does not start, as two would send the same messages")
            .arg(program, core::settingsFolder(), holder, path),
        core::Priority::Error);
}

SettingsFolderLock::~SettingsFolderLock() = default;
