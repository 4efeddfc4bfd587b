#pragma once

#include <QString>
#include <optional>

// multi-relay's settings, section [config] of config.ini in its settings
// folder. The window reads them when it is first shown and writes the
// first four back when it closes; from the start of the worker on they are
// only read.
struct GatewaySettings {
    QString dbtype;            // "access", "mssql", "mysql" or "oracle", compared exactly
    QString Connecationstring; // the database's connection string (the key is spelled so)
    QString send_speed;        // the pause before each send cycle, in milliseconds
    QString SMSGateway;        // the front of every request URL, used unchanged
    // "1": several gateways share the queue (sharedQueueEnabled). Read only:
    // its line in the file stays as the operator wrote it.
    QString shared_queue = {};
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

// send_speed as a number. Raises EConvertError "'<text>' is not a valid
// integer value" when the text is no whole number of 32 bits.
int sendSpeedMilliseconds(const QString& sendSpeed);

// shared_queue as a switch: "1" on; empty (or absent) and "0" off, blanks
// around the value ignored. Raises EConvertError "'<text>' is not a valid
// value of shared_queue (0 or 1)" for anything else.
bool sharedQueueEnabled(const QString& sharedQueue);
