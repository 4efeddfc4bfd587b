#include "settings/DbIniSettings.h"

#include "settings/SettingsFileTrouble.h"
#include "vcl/data/IniFile.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace settings {

QString dbIniPath(const QString& settingsFolder) {
    return QDir(settingsFolder).filePath(u"db.ini"_s);
}

namespace {

const QString section = u"MySQL"_s;

} // namespace

std::optional<QString> dbIniTrouble(const QString& settingsFolder) {
    return settingsFileTrouble(dbIniPath(settingsFolder), section);
}

void readDbIni(const QString& settingsFolder, vcl::NameValueList& params) {
    const TIniFile ini(dbIniPath(settingsFolder));
    params.setValue(u"HostName"_s, ini.readString(section, u"HostName"_s, u"localhost"_s));
    params.setValue(u"Database"_s, ini.readString(section, u"Database"_s, QString()));
    params.setValue(u"User_Name"_s, ini.readString(section, u"User_Name"_s, u"root"_s));
    params.setValue(u"Password"_s, ini.readString(section, u"Password"_s, QString()));
}

} // namespace settings
