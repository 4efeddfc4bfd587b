#pragma once

#include "tray/TrayShell.h"

#include <QImage>
#include <QList>
#include <QWidget>
#include <memory>
#include <optional>

class QAction;
class TImageList;
class TPopupMenu;
class TTrayIcon;

namespace tray {

// The main window of a gateway with the tray components its form gives it:
// the image list iglIcons, the popup menu PopupMenu1 with the items
// mnuShowHide, N1 (a separator) and mnuExit, and the tray icon TrayIcon1
// showing the image list, with their handlers. The gateways' windows derive
// from it.
class TrayWindow : public QWidget {
    Q_OBJECT

public:
    TImageList* iglIcons() const { return iglIcons_; }
    TPopupMenu* PopupMenu1() const { return PopupMenu1_; }
    QAction* mnuShowHide() const { return mnuShowHide_; }
    QAction* N1() const { return N1_; }
    QAction* mnuExit() const { return mnuExit_; }
    TTrayIcon* TrayIcon1() const { return TrayIcon1_; }
    TrayShell& trayShell() const { return *shell_; }

    // Shows or hides the window: restores it from the notification area when
    // the application is minimised, else minimises it there.
    void TrayIcon1Click(QObject* Sender);
    void mnuShowHideClick();
    // Closes the window, which ends the program.
    void mnuExitClick();

protected:
    TrayWindow(std::shared_ptr<TrayShell> shell, QWidget* parent);

    // Makes the tray components: the images, the menu, and the tray icon
    // (its hint, hidden to the notification area with the taskbar button,
    // the menu on a released right button, animated) showing image
    // firstImage first. A shell that refuses the icon raises
    // EOutOfResources, as loading the form does.
    void loadTrayComponents(const QList<QImage>& images, int firstImage,
                            std::optional<int> animateInterval = std::nullopt);

private:
    std::shared_ptr<TrayShell> shell_;
    TImageList* iglIcons_ = nullptr;
    TPopupMenu* PopupMenu1_ = nullptr;
    QAction* mnuShowHide_ = nullptr;
    QAction* N1_ = nullptr;
    QAction* mnuExit_ = nullptr;
    TTrayIcon* TrayIcon1_ = nullptr;
};

} // namespace tray
