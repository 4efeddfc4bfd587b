#pragma once

#include <QLockFile>
#include <memory>

// One running instance of a gateway program per settings folder: a second
// one would read the same settings and send the same queue rows again. The
// lock is the file ".<program>.lock" in the settings folder (for
// instance ".multi-relay.lock"), named for the program, so that different
// gateway programs built into one folder still run side by side. It is held
// for the life of the object and goes with the process however it ends: a
// lock file whose process is gone is taken over by the next start.
class SettingsFolderLock {
public:
    // The status a refused start exits with.
    static constexpr int refusedExitStatus = 3;

    // Takes the lock. When a running process holds it, writes to standard
    // error which one (its PID and host) and refuses. When the folder cannot
    // hold a lock file (it is read-only), says so on standard error and goes
    // on without one.
    SettingsFolderLock();
    ~SettingsFolderLock();
    SettingsFolderLock(const SettingsFolderLock&) = delete;
    SettingsFolderLock& operator=(const SettingsFolderLock&) = delete;

    // Another process holds the folder: the program must end at once, with
    // refusedExitStatus, before any window or worker starts.
    bool refused() const { return refused_; }

private:
    std::unique_ptr<QLockFile> lock_;
    bool refused_ = false;
};
