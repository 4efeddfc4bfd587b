#pragma once

#include "tray/TrayShell.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QSet>
#include <QStringList>
#include <map>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

// A tray shell for tests: records what it is asked to do, one readable line
// per call in `log` (tests append their own events to the same log, so that
// the order of both shows), answers from the values tests set, and can
// refuse an add or a delete. Reads (keys, cursor, window state) are counted,
// not logged.
class RecordingTrayShell : public tray::TrayShell {
public:
    RecordingTrayShell();
    ~RecordingTrayShell() override;

    QStringList log;

    // Every record handed to shellNotifyIcon, with its operation.
    struct Notification {
        quint32 message = 0;
        win32::TNotifyIconData data;
    };
    std::vector<Notification> notifications;

    // Answers.
    bool refuseAdd = false;
    bool refuseDelete = false;
    bool minimised = false;           // the application's window
    bool windowShown = true;          // the application's window and its taskbar button
    QPoint cursor;                    // screen position
    QSet<int> keysDown;               // VK_SHIFT, VK_CONTROL, VK_MENU
    win32::HWND activeForm = nullptr; // the screen's active form, if any
    QIcon icon;                       // the application's icon
    int keyStateReads = 0;
    int cursorReads = 0;

    // The application's window, and a form to make the active one.
    QObject application;
    QObject form;

    // Whether the shell holds the icon of this window and id, and its record.
    bool hasIcon(win32::HWND window, quintptr id) const;
    const win32::TNotifyIconData* iconRecord(win32::HWND window, quintptr id) const;
    // The hidden windows that exist.
    int windowCount() const { return static_cast<int>(handlers_.size()); }
    int hookCount() const { return static_cast<int>(hooks_.size()); }

    // Sends a message to a hidden window as the system does (Result preset
    // to 0) and gives its Result.
    qintptr send(win32::HWND window, quint32 msg, quintptr wParam = 0, qintptr lParam = 0);
    // A message to the application's window: the hooks see it first. True
    // when one kept it from the application.
    bool sendToApplication(quint32 msg, quintptr wParam);

    bool shellNotifyIcon(quint32 message, const win32::TNotifyIconData& data) override;
    win32::HWND allocateHWnd(win32::TWndMethod handler) override;
    void deallocateHWnd(win32::HWND window) override;
    qint16 getKeyState(int virtualKey) override;
    QPoint getCursorPos() override;
    bool isIconic(win32::HWND window) override;
    void showWindow(win32::HWND window, int command) override;
    void setForegroundWindow(win32::HWND window) override;
    win32::HWND applicationHandle() override { return &application; }
    void applicationMinimize() override;
    void applicationRestore() override;
    QIcon applicationIcon() override { return icon; }
    void hookMainWindow(const void* owner, win32::TWindowHook hook) override;
    void unhookMainWindow(const void* owner) override;
    win32::HWND activeFormHandle() override { return activeForm; }
    void popupMenu(TPopupMenu& menu, QPoint at) override;

private:
    QString nameOf(win32::HWND window) const;

    std::map<std::pair<win32::HWND, quintptr>, win32::TNotifyIconData> icons_;
    std::map<win32::HWND, win32::TWndMethod> handlers_;
    std::vector<std::unique_ptr<QObject>> windows_;
    std::vector<std::pair<const void*, win32::TWindowHook>> hooks_;
};

// Readable values in failure messages.
void PrintTo(const QString& text, std::ostream* os);

// A tray image of one colour, 32 x 16 as the programs' images are.
QImage solidImage(QColor colour);
