#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace settings {

// multi-relay's settings, section [config] of config.ini in its settings
// folder. The window reads them when it is first shown and writes the
// first four back when it closes; from the start of the worker on they are
// only read.
struct GatewaySettings {
    QString dbtype;            // "access", "mssql", "mysql" or "oracle", compared exactly
    QString Connecationstring; // the database's connection string (the key is spelled so)
    QString send_speed;        // the pause before each send cycle, in milliseconds
    QString SMSGateway;        // the front of every request URL, used unchanged
    // Read only, their lines in the file staying as the operator wrote them:
    // "1": several gateways share the queue (sharedQueueEnabled);
    QString shared_queue = {};
    // how many messages are in flight at once (workerCount);
    QString workers = {};
    // at most that many requests a second (requestRateCap);
    QString max_rate = {};
    // the pause after a cycle that found nothing due (idlePauseMilliseconds).
    QString idle_pause = {};
};

// The settings folder followed by "config.ini".
QString configFilePath(const QString& settingsFolder);

// What keeps config.ini from being read, if it exists (SettingsFileTrouble.h).
std::optional<QString> configFileTrouble(const QString& settingsFolder);

// Fills the settings from the file, each absent key (or a missing file) with
// its default, values as the INI rules give them. Then prepares send_speed:
// empty, zero or negative becomes "1". Raises EConvertError when send_speed is
// no whole number of 32 bits; the settings then hold the values as read.
void readGatewaySettings(const QString& settingsFolder, GatewaySettings& settings);

// Writes the first four values, each trimmed, into section [config]; every other
// line of the file stays. Raises EIniFileException "Unable to write to
// <full path>" at the first key that cannot be written.
void writeGatewaySettings(const QString& settingsFolder, const GatewaySettings& settings);

// What in the settings read keeps multi-relay from sending as it should,
// one sentence each for the operator (at the start, and in relay-check): a
// dbtype that is none of the four, with which every send cycle fails and
// logs an empty statement line, and a dbtype or SMSGateway holding bytes
// that are text neither in UTF-8 nor in the ANSI code page (read as
// U+FFFD). Empty when there is none.
QStringList gatewaySettingsFaults(const GatewaySettings& settings);

// send_speed as a number. Raises EConvertError "'<text>' is not a valid
// integer value" when the text is no whole number of 32 bits.
int sendSpeedMilliseconds(const QString& sendSpeed);

// The most workers a gateway runs.
inline constexpr int maxWorkers = 64;

// workers as a count: empty (or absent) is 1; a whole number from 1 to
// maxWorkers, blanks around it ignored. Raises EConvertError "'<text>' is
// not a valid value of workers (1 to 64)" for anything else.
int workerCount(const QString& workers);

// max_rate as requests a second: empty (or absent) and 0 are no cap (0); a
// number above 0 (decimals allowed, at most 100000), blanks around it
// ignored. Raises EConvertError "'<text>' is not a valid value of max_rate (a
// number of requests a second, 0 for no cap)" for anything else.
double requestRateCap(const QString& maxRate);

// idle_pause in milliseconds: empty (or absent) is 1000; 0 keeps
// send_speed's pace; a whole number from 0 to 86400000 (a day), blanks
// around it ignored. Raises EConvertError "'<text>' is not a valid value of
// idle_pause (milliseconds, 0 for send_speed's pace)" for anything else.
int idlePauseMilliseconds(const QString& idlePause);

// shared_queue as a switch: "1" on; empty (or absent) and "0" off, blanks
// around the value ignored. Raises EConvertError "'<text>' is not a valid
// value of shared_queue (0 or 1)" for anything else.
bool sharedQueueEnabled(const QString& sharedQueue);

} // namespace settings
