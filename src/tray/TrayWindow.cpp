#include "tray/TrayWindow.h"

#include "tray/QtTrayShell.h"
#include "tray/TrayIcon.h"
#include "tray/TrayImages.h"
#include "vcl/forms/Application.h"
#include "vcl/forms/ImageList.h"
#include "vcl/forms/PopupMenu.h"

using namespace Qt::StringLiterals;

namespace tray {

TrayWindow::TrayWindow(std::shared_ptr<TrayShell> shell, QWidget* parent)
    : QWidget(parent)
    , shell_(std::move(shell)) {}

void TrayWindow::loadTrayComponents(const QList<QImage>& images, int firstImage,
                                    std::optional<int> animateInterval) {
    iglIcons_ = new TImageList(tray::images::width, tray::images::height, this);
    for (const QImage& image : images)
        iglIcons_->Add(image);

    PopupMenu1_ = new TPopupMenu(this);
    PopupMenu1_->SetAlignment(paRight);
    mnuShowHide_ = PopupMenu1_->addAction(u"显示/隐藏(&G)"_s);
    N1_ = PopupMenu1_->addSeparator();
    mnuExit_ = PopupMenu1_->addAction(u"退出(&X)"_s);
    connect(mnuShowHide_, &QAction::triggered, this,
            vcl::guarded(this, &TrayWindow::mnuShowHideClick));
    connect(mnuExit_, &QAction::triggered, this, vcl::guarded(this, &TrayWindow::mnuExitClick));

    // The window is the application's window, unless the shell has one.
    if (auto* qtShell = dynamic_cast<QtTrayShell*>(shell_.get()); qtShell && !qtShell->mainWindow())
        qtShell->setMainWindow(this);
    TTrayIconProperties tray;
    tray.Visible = true;
    tray.Hint = u"Velmora"_s;
    tray.PopupMenu = PopupMenu1_;
    tray.Hide = true;
    tray.RestoreOn = imNone;
    tray.PopupMenuOn = imRightClickUp;
    tray.Icons = iglIcons_;
    tray.IconIndex = firstImage;
    tray.AnimateInterval = animateInterval;
    tray.Animate = true;
    tray.OnClick = [this](QObject* Sender) {
        vcl::runHandler([this, Sender] { TrayIcon1Click(Sender); });
    };
    TrayIcon1_ = LoadTrayIcon(this, shell_, tray);
}

void TrayWindow::TrayIcon1Click(QObject* /*Sender*/) {
    if (shell_->isIconic(shell_->applicationHandle()))
        TrayIcon1_->RestoreFromTray();
    else
        TrayIcon1_->MinimizeToTray();
}

void TrayWindow::mnuShowHideClick() {
    TrayIcon1Click(mnuShowHide_);
}

void TrayWindow::mnuExitClick() {
    close();
}

} // namespace tray
