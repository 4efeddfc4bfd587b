#pragma once

#include "testkit/ChildProcess.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <sys/types.h>

// A machine of the test's own with this build installed as `cmake --install
// --prefix /usr` lays it, made by packaged-root.sh in a PID, mount and
// network namespace of its own: the account sms-relay, the settings folders
// under /var/lib/sms-relay, and its own loopback. Nothing of it reaches the
// machine the test runs on: the namespace's /tmp, /var/tmp and /run are
// tmpfs, and /usr, /etc and /var have writable layers that go with it. With
// `systemd`, systemd runs as the namespace's PID 1 (only journald started),
// each gateway's unit copied to /etc/systemd/system with a drop-in for
// DefaultDependencies=no and a short watchdog. The namespace's PID 1 ends by
// SIGKILL when the object goes, and every process inside with it.
class PackagedRoot {
public:
    struct Run {
        int exitCode = -1; // -1: it did not end, or a signal ended it
        QString output;    // standard output and error
        qint64 milliseconds = 0;
    };

    explicit PackagedRoot(bool systemd);
    ~PackagedRoot();
    PackagedRoot(const PackagedRoot&) = delete;
    PackagedRoot& operator=(const PackagedRoot&) = delete;

    // Runs a program inside (its PID, mount and network namespace), to its
    // end or for at most a minute.
    Run run(const QString& program, const QStringList& arguments) const;
    // The same through sh -c.
    Run shell(const QString& command) const;
    // A file of the namespace's tree, read from outside.
    QByteArray readFile(const QString& path) const;
    // Writes a file inside: its owner root, its group sms-relay, its mode.
    void writeFile(const QString& path, const QByteArray& bytes,
                   const QString& mode = QStringLiteral("0660")) const;

    // systemctl show's value of a unit's property.
    QString property(const QString& unit, const QString& name) const;

private:
    QString cgroup_;
    testkit::ChildProcess namespace_;
    pid_t init_ = -1; // the namespace's PID 1, as the machine numbers it
    QTemporaryDir log_;
};
