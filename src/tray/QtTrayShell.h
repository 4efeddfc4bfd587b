#pragma once

#include "tray/TrayShell.h"

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <map>
#include <vector>

namespace tray {

// The tray shell on Qt: the notification area through QSystemTrayIcon, the
// keyboard and cursor through QGuiApplication and QCursor, and the main
// window standing in for the application's window, which on this platform
// carries the taskbar button itself.
//
// Adding an icon succeeds while no tray host runs: the icon appears once one
// starts. Activations of the icon become the callback's mouse messages: a
// click is the left button's down and up, a double click the left button's
// double click, the context request the right button's down and up, a middle
// click the middle button's down and up. The main window's minimise and
// restore by the user (through the window manager, not by code) reach the
// hooks as WM_SYSCOMMAND with SC_MINIMIZE or SC_RESTORE before the window
// handles the change; the window manager has made the change already. The
// session manager's request to commit data asks every hidden window with
// WM_QUERYENDSESSION and then tells it with WM_ENDSESSION.
//
// The tray icons own their shell through a shared pointer, so it has no
// parent: std::make_shared<QtTrayShell>().
class QtTrayShell : public QObject, public TrayShell {
    Q_OBJECT

public:
    QtTrayShell();

    // The window that is the application's window for the tray icon: the
    // program's main window. It may be set before or after icons are added.
    void setMainWindow(QWidget* window);
    QWidget* mainWindow() const { return mainWindow_; }

    // Asks each hidden window whether the session may end, then tells each
    // whether it ends. False when one of them refused.
    bool endSession();

    bool shellNotifyIcon(quint32 message, const win32::TNotifyIconData& data) override;
    win32::HWND allocateHWnd(win32::TWndMethod handler) override;
    void deallocateHWnd(win32::HWND window) override;
    qint16 getKeyState(int virtualKey) override;
    QPoint getCursorPos() override;
    bool isIconic(win32::HWND window) override;
    void showWindow(win32::HWND window, int command) override;
    void setForegroundWindow(win32::HWND window) override;
    win32::HWND applicationHandle() override;
    void applicationMinimize() override;
    void applicationRestore() override;
    QIcon applicationIcon() override;
    void hookMainWindow(const void* owner, win32::TWindowHook hook) override;
    void unhookMainWindow(const void* owner) override;
    win32::HWND activeFormHandle() override;
    void popupMenu(TPopupMenu& menu, QPoint at) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Icon {
        win32::HWND window = nullptr;
        quintptr id = 0;
        QSystemTrayIcon* tray = nullptr;
        bool callback = false;
        quint32 callbackMessage = 0;
    };

    std::vector<Icon>::iterator findIcon(win32::HWND window, quintptr id);
    static void apply(Icon& icon, const win32::TNotifyIconData& data);
    void activated(win32::HWND window, quintptr id, QSystemTrayIcon::ActivationReason reason);
    void sendCallback(win32::HWND window, quintptr id, qintptr mouseMessage);
    qintptr send(win32::HWND window, win32::TMessage message);
    static void restoreWindow(QWidget* window);

    std::vector<Icon> icons_;
    std::map<win32::HWND, win32::TWndMethod> windows_;
    std::vector<std::pair<const void*, win32::TWindowHook>> hooks_;
    QPointer<QWidget> mainWindow_;
    QIcon fallbackIcon_;
};

} // namespace tray
