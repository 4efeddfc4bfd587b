/*
 * Starts a script under unshare in new PID, mount and network namespaces and waits until a marker
 * file appears in its tree. From then on the inside is reached in two ways: programs go through
 * nsenter, file contents through /proc/PID/root. Both depend on init_, the outside number of the
 * namespace's PID 1, which the constructor finds by polling before its first call to run. Teardown
 * kills that process, waits for unshare, then removes the control groups.
 */
#include "tests/system/packaged/PackagedRoot.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <stdexcept>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int generousMs = 60000;
const QStringList hierarchies{u"/sys/fs/cgroup/systemd"_s, u"/sys/fs/cgroup/unified"_s,
                              u"/sys/fs/cgroup"_s};

// The namespace's PID 1: unshare's only child.
pid_t childOf(pid_t parent) {
    QFile children(u"/proc/%1/task/%1/children"_s.arg(parent));
    if (!children.open(QIODevice::ReadOnly))
        return -1;
    // Splitting an empty text still gives one empty item, so the size alone does not prove a
    // child: "4711 " gives 4711, while an empty list or two children give -1.
    const QList<QByteArray> pids = children.readAll().trimmed().split(' ');
    return pids.size() == 1 && !pids.first().isEmpty() ? pid_t(pids.first().toInt()) : -1;
}

// Removes a control group and those below it, the deepest first; each is
// empty once every process of the namespace has ended.
void removeControlGroup(const QString& path) {
    if (!QFileInfo::exists(path))
        return;
    QStringList folders;
    QDirIterator below(path, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (below.hasNext())
        folders << below.next();
    // A folder's path is longer than its parent's, so sorting by length puts /a/b/c before /a/b;
    // rmdir refuses a group that still has groups below it.
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    folders << path;
    for (const QString& folder : folders)
        ::rmdir(QFile::encodeName(folder).constData());
}

} // namespace

PackagedRoot::PackagedRoot(bool systemd)
    : cgroup_(u"relay-packaged-root-%1"_s.arg(::getpid())) {
    // --pid takes effect for children only, so --fork makes the script's process the first one
    // inside and thus PID 1. Private propagation keeps its mounts from reaching the machine.
    QStringList arguments{u"--pid"_s,
                          u"--fork"_s,
                          u"--kill-child=SIGKILL"_s,
                          u"--mount-proc"_s,
                          u"--mount"_s,
                          u"--propagation"_s,
                          u"private"_s,
                          u"--net"_s,
                          u"--"_s,
                          QStringLiteral(RELAY_PACKAGED_ROOT_SCRIPT),
                          QStringLiteral(RELAY_SOURCE_DIR),
                          QStringLiteral(RELAY_BUILD_DIR),
                          u"/run/relay-ready"_s};
    if (systemd)
        arguments << u"--systemd"_s << cgroup_;
    namespace_.start(u"/usr/bin/unshare"_s, arguments, testkit::environmentWith({}),
                     QDir::rootPath(), log_.filePath(u"namespace.log"_s));
    // One deadline of 5 * 60000 ms, five minutes, serves both loops, so time spent on the marker
    // is gone from systemd's share.
    const QDeadlineTimer patience(5 * generousMs);
    while (!patience.hasExpired() && namespace_.running()) {
        if (init_ <= 0)
            init_ = childOf(namespace_.pid());
        if (init_ > 0 && QFileInfo::exists(u"/proc/%1/root/run/relay-ready"_s.arg(init_)))
            break;
        QThread::msleep(50);
    }
    if (init_ <= 0 || !QFileInfo::exists(u"/proc/%1/root/run/relay-ready"_s.arg(init_))) {
        QFile log(log_.filePath(u"namespace.log"_s));
        log.open(QIODevice::ReadOnly);
        throw std::runtime_error("the packaged root did not come up:\n" +
                                 log.readAll().toStdString());
    }
    if (!systemd)
        return;
    // systemd is up once it answers.
    while (!patience.hasExpired() &&
           run(u"systemctl"_s, {u"is-system-running"_s}).output.trimmed() != u"running")
        QThread::msleep(100);
}

PackagedRoot::~PackagedRoot() {
    // PID 1 of a namespace heeds SIGKILL from outside alone; every process
    // inside ends with it.
    if (init_ > 0)
        ::kill(init_, SIGKILL);
    // A control group can be removed only once its processes are gone, so this wait comes before
    // the removal.
    namespace_.waitFinished(generousMs);
    namespace_.kill();
    for (const QString& hierarchy : hierarchies)
        removeControlGroup(hierarchy + u'/' + cgroup_);
}

PackagedRoot::Run PackagedRoot::run(const QString& program, const QStringList& arguments) const {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(u"/usr/bin/nsenter"_s, QStringList{u"-t"_s, QString::number(init_), u"-m"_s,
                                                     u"-p"_s, u"-n"_s, u"--"_s, program} +
                                             arguments);
    Run result;
    // False covers a program that could not be started as well as a timeout; exitCode then stays
    // -1, and what was printed so far is still returned.
    if (!process.waitForFinished(generousMs)) {
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    result.milliseconds = clock.elapsed();
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

PackagedRoot::Run PackagedRoot::shell(const QString& command) const {
    return run(u"/bin/sh"_s, {u"-c"_s, command});
}

// The path must be absolute: /run/x becomes /proc/4711/root/run/x for an init_ of 4711. An
// unreadable file gives the same empty bytes as an empty one, so a caller can poll for content.
QByteArray PackagedRoot::readFile(const QString& path) const {
    QFile file(u"/proc/%1/root"_s.arg(init_) + path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void PackagedRoot::writeFile(const QString& path, const QByteArray& bytes,
                             const QString& mode) const {
    QFile file(u"/proc/%1/root"_s.arg(init_) + path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) < 0)
        throw std::runtime_error("cannot write " + path.toStdString());
    file.close();
    // The group is looked up inside, where the account exists. The path arrives as $0 rather than
    // in the command's text, so the shell does not split or expand it.
    const Run owned = run(
        u"/bin/sh"_s, {u"-c"_s, u"chgrp sms-relay \"$0\" && chmod %1 \"$0\""_s.arg(mode), path});
    if (owned.exitCode != 0)
        throw std::runtime_error("cannot hand " + path.toStdString() +
                                 " to sms-relay: " + owned.output.toStdString());
}

QString PackagedRoot::property(const QString& unit, const QString& name) const {
    return run(u"systemctl"_s, {u"show"_s, u"-P"_s, name, unit}).output.trimmed();
}
