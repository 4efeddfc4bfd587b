#pragma once

#include "programs/monitor/AdoEdition.h"
#include "programs/monitor/MySqlEdition.h"
#include "programs/monitor/Unit1.h"
#include "testkit/ErrorBoxes.h"
#include "testkit/StubSmsService.h"
#include "testkit/TestEnvironment.h"
#include "tray/TrayIcon.h"
#include "vcl/forms/ImageList.h"
#include "vcl/forms/LogMemo.h"
#include "vcl/forms/PopupMenu.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <QStringList>
#include <vector>

// What the monitor window tests share: the windows as the programs make
// them, their visible state read back, the requests the stub received.

// The windows as the programs' mains make them: each with its edition and
// its choice AutoStartOnShow, on the Qt tray shell or on a given one, and
// the test's settings folder (testkit::TemporarySettingsFolder::current).
struct MySqlRelayWindow : monitor::TForm1 {
    MySqlRelayWindow()
        : TForm1(monitor::mysqlRelayEdition(), true, testkit::TemporarySettingsFolder::current()) {}
    explicit MySqlRelayWindow(std::shared_ptr<tray::TrayShell> shell)
        : TForm1(monitor::mysqlRelayEdition(), true, testkit::TemporarySettingsFolder::current(),
                 std::move(shell)) {}
};
struct AdoRelayWindow : monitor::TForm1 {
    AdoRelayWindow()
        : TForm1(monitor::adoRelayEdition(), false, testkit::TemporarySettingsFolder::current()) {}
    explicit AdoRelayWindow(std::shared_ptr<tray::TrayShell> shell)
        : TForm1(monitor::adoRelayEdition(), false, testkit::TemporarySettingsFolder::current(),
                 std::move(shell)) {}
};

// What a test of mysql-relay on a MariaDB server of its own sets up around
// the window: the settings folder with db.ini for the server's queue
// database at hostName, the stub service behind http_proxy answering "0,1",
// and the error boxes recorded.
struct PrivateServerSetting {
    explicit PrivateServerSetting(const QString& hostName);

    testkit::TemporarySettingsFolder folder;
    testkit::StubSmsService stub;
    testkit::ScopedEnvironment proxy;
    testkit::ErrorBoxes errors;
};

// Shows the window as the program does and waits until FormShow has run
// (its start line is there).
void showWindow(monitor::TForm1& form);

// The Log memo's lines.
QStringList memoLines(const monitor::TForm1& form);

// The operator picks the item with this text from the drop-down list of ttn,
// as a click in its list does: the item becomes current and the pick is
// reported, also when it was current already.
void pick(monitor::TForm1& form, const QString& seconds);

// The query of each request the stub received (each a GET), after the
// endpoint that each target starts with.
std::vector<QString> sentQueries(const testkit::StubSmsService& stub, const QString& endpoint);

// The window's state: Timer1 enabled, the button's and the window's captions.
struct MonitoringState {
    bool timerEnabled;
    QString button;
    QString caption;
    bool operator==(const MonitoringState&) const = default;
};
MonitoringState monitoringState(const monitor::TForm1& form);
void PrintTo(const MonitoringState& state, std::ostream* os);
