#pragma once

#include <QString>

namespace settings {

// One running gateway per settings file: two programs that read the same
// config.ini, db.ini or conn.udl would send the same queue rows. The lock is
// the file ".<settings file>.lock" beside it (".config.ini.lock"), whatever
// the program is called, so that ado-relay and ado-relay-auto on one
// conn.udl, or a renamed copy of a gateway, refuse each other. It is the
// kernel's lock on that file (flock), held for the life of the object: it
// goes with the process however it ends, and the next start takes the file
// over, whichever account made it.
class SettingsFileLock {
public:
    // The status a refused start exits with.
    static constexpr int refusedExitStatus = 3;

    // Takes the lock of `settingsFile` in `settingsFolder` for `program`.
    // Refuses, with the reason on standard error, when a running process
    // holds it (naming that process from the lock file) or when the lock
    // file is one that this account cannot open (naming the command that
    // removes it). A folder that cannot hold a lock file (read-only) is no
    // reason to refuse: it says so and goes on without one.
    SettingsFileLock(const QString& settingsFolder, const QString& settingsFile,
                     const QString& program);
    // Removes the lock file and lets go of the lock.
    ~SettingsFileLock();
    SettingsFileLock(const SettingsFileLock&) = delete;
    SettingsFileLock& operator=(const SettingsFileLock&) = delete;

    // The program must end at once, with refusedExitStatus, before any
    // window or worker starts.
    bool refused() const { return refused_; }

private:
    QString path_;
    int fd_ = -1;
    bool refused_ = false;
};

} // namespace settings
