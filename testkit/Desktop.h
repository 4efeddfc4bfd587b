#pragma once

#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <memory>
#include <vector>

namespace testkit {

// A desktop of the caller's own: Xvfb on a free display, with the openbox
// window manager and a tint2 panel holding the notification area. Programs
// started with environment() show their windows on it; the X tools look at
// it and click on it. A missing tool throws with its package's name. The
// desktop's processes end with the thread that made it.
class Desktop {
public:
    Desktop();
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // ":N"
    const QString& display() const { return display_; }
    // The caller's environment with DISPLAY set and the xcb window platform.
    QProcessEnvironment environment() const;

    struct Window {
        quint64 id = 0;
        QString name;
        QRect geometry; // on the screen
        bool mapped = false;
    };
    // The windows of a process.
    std::vector<Window> windowsOf(qint64 pid) const;
    // A left click at the middle of the rectangle.
    void click(const QRect& where) const;
    // A left click at a point of a window, in the window's own coordinates
    // (its decorations and the window manager's placement do not count).
    void click(quint64 window, const QPoint& where) const;

private:
    QString run(const QString& tool, const QStringList& arguments) const;
    void startClient(const QString& program, const QStringList& arguments);

    QString display_;
    QProcess server_;
    std::vector<std::unique_ptr<QProcess>> clients_;
};

} // namespace testkit
