/*
 * Runs a private X server and its clients as child processes, and looks at the display and clicks
 * on it through short runs of xdotool. The order of the start matters: environment() builds
 * DISPLAY from the number that the server reports, so no client can start before that number is
 * read. The end goes the other way round, clients first and the server last.
 */
#include "testkit/Desktop.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QStandardPaths>
#include <csignal>
#include <stdexcept>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace {

// 60 s, the bound of a wait and not a delay: a step that is done earlier goes on at once.
constexpr int generousMs = 60000;

QString program(const QString& name, const char* package) {
    const QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        throw std::runtime_error(name.toStdString() + " is not installed: install " + package +
                                 " (scripts/setup.sh)");
    return found;
}

// The desktop's processes end with the caller, also when it is killed.
void endWithTheCaller(QProcess& process) {
    // The function runs in the child between fork and exec, and the setting outlives the exec. It
    // has to be installed before start().
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// Asks with SIGTERM first and kills after 60 s without an exit; the second wait collects the
// killed process.
void end(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(generousMs)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace

namespace testkit {

Desktop::Desktop() {
    // Xvfb picks a free display itself and writes its number to standard output.
    endWithTheCaller(server_);
    server_.start(program(u"Xvfb"_s, "xvfb"), {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s,
                                               u"1280x800x24"_s, u"-nolisten"_s, u"tcp"_s});
    const QDeadlineTimer deadline(generousMs);
    QByteArray number;
    // The number may come in pieces, so only the line break proves it whole: "9" could be the
    // start of "99". The loop also gives up when the server exits or the time is up.
    while (!number.contains('\n') && server_.state() != QProcess::NotRunning &&
           !deadline.hasExpired()) {
        // Short waits, so that the server's state and the deadline are looked at about every 100
        // ms.
        server_.waitForReadyRead(100);
        number += server_.readAllStandardOutput();
    }
    if (!number.contains('\n'))
        throw std::runtime_error("Xvfb did not start: " +
                                 server_.readAllStandardError().toStdString());
    // "99\n" becomes ":99".
    display_ = u':' + QString::fromLatin1(number.trimmed());
    startClient(program(u"openbox"_s, "openbox"), {});
    // The packaged panel settings, rather than a copy that tint2 would make in
    // the user's home folder.
    startClient(program(u"tint2"_s, "tint2"), {u"-c"_s, u"/etc/xdg/tint2/tint2rc"_s});
}

Desktop::~Desktop() {
    // Last started, first ended: the panel goes before the window manager.
    for (auto client = clients_.rbegin(); client != clients_.rend(); ++client)
        end(**client);
    end(server_);
}

QProcessEnvironment Desktop::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, display_);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    return environment;
}

void Desktop::startClient(const QString& path, const QStringList& arguments) {
    auto client = std::make_unique<QProcess>();
    client->setProcessEnvironment(environment());
    client->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client->setStandardOutputFile(QProcess::nullDevice());
    endWithTheCaller(*client);
    client->start(path, arguments);
    // This proves that the program was launched, not that its window is on the screen yet.
    if (!client->waitForStarted(generousMs))
        throw std::runtime_error(path.toStdString() + " does not start");
    clients_.push_back(std::move(client));
}

// Starts the tool afresh for each call and returns its standard output whatever its exit code, so
// a caller must cope with empty text.
QString Desktop::run(const QString& tool, const QStringList& arguments) const {
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program(tool, "xdotool"), arguments);
    if (!process.waitForFinished(generousMs))
        throw std::runtime_error(tool.toStdString() + " does not end");
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Searches twice, once for visible windows and once for all; a window is mapped when its id is
// also in the first list. The visible ones are read first, so a window mapped between the two
// searches is still reported as not mapped.
std::vector<Desktop::Window> Desktop::windowsOf(qint64 pid) const {
    const auto ids = [this, pid](bool onlyMapped) {
        QStringList arguments{u"search"_s};
        if (onlyMapped)
            arguments << u"--onlyvisible"_s;
        arguments << u"--pid"_s << QString::number(pid);
        return run(u"xdotool"_s, arguments).split(u'\n', Qt::SkipEmptyParts);
    };
    const QStringList mapped = ids(true);
    std::vector<Window> windows;
    for (const QString& id : ids(false)) {
        Window window;
        window.id = id.toULongLong();
        window.name = run(u"xdotool"_s, {u"getwindowname"_s, id}).trimmed();
        QHash<QString, int> values;
        // The geometry comes as lines such as "WIDTH=640", cut at the '='. A key that is missing
        // or not a number reads as 0, so a window that has gone gets an empty rectangle.
        for (const QString& line :
             run(u"xdotool"_s, {u"getwindowgeometry"_s, u"--shell"_s, id}).split(u'\n'))
            values.insert(line.section(u'=', 0, 0), line.section(u'=', 1).toInt());
        window.geometry = QRect(values.value(u"X"_s), values.value(u"Y"_s),
                                values.value(u"WIDTH"_s), values.value(u"HEIGHT"_s));
        window.mapped = mapped.contains(id);
        windows.push_back(window);
    }
    return windows;
}

void Desktop::click(const QRect& where) const {
    // QRect counts whole pixels, so a rectangle of 100 by 50 at (0, 0) has its middle at (49, 24).
    const QPoint middle = where.center();
    // Without --sync, which waits for a move and so for ever when the pointer
    // is there already; the server takes the move before the click all the same.
    run(u"xdotool"_s, {u"mousemove"_s, QString::number(middle.x()), QString::number(middle.y()),
                       u"click"_s, u"1"_s});
}

void Desktop::click(quint64 window, const QPoint& where) const {
    run(u"xdotool"_s, {u"mousemove"_s, u"--window"_s, QString::number(window),
                       QString::number(where.x()), QString::number(where.y()), u"click"_s, u"1"_s});
}

} // namespace testkit
