#pragma once

#include "vcl/data/NameValueList.h"

#include <QString>
#include <optional>

namespace settings {

// mysql-relay's settings file: db.ini in its settings folder, section MySQL.
QString dbIniPath(const QString& settingsFolder);

// What keeps db.ini from being read, if it exists (SettingsFileTrouble.h).
std::optional<QString> dbIniTrouble(const QString& settingsFolder);

// Sets HostName, Database, User_Name and Password in the connection's
// parameters from db.ini, in this order, each with its default when the key
// or the file is absent ("localhost", empty, "root", empty); an empty value
// removes the parameter.
void readDbIni(const QString& settingsFolder, vcl::NameValueList& params);

} // namespace settings
