#include "settings/DbIniSettings.h"

#include "core/ExecutableFolder.h"
#include "settings/SettingsFileTrouble.h"
#include "vcl/data/IniFile.h"

using namespace Qt::StringLiterals;

QString dbIniPath() {
    return core::settingsFolder() + u"db.ini"_s;
}

namespace {

const QString section = u"MySQL"_s;

} // namespace

std::optional<QString> dbIniTrouble() {
    return settingsFileTrouble(dbIniPath(), section);
}

void readDbIni(NameValueList& params) {
    const TIniFile ini(dbIniPath());
    params.setValue(u"HostName"_s, ini.readString(section, u"HostName"_s, u"localhost"_s));
    params.setValue(u"Database"_s, ini.readString(section, u"Database"_s, QString()));
    params.setValue(u"User_Name"_s, ini.readString(section, u"User_Name"_s, u"root"_s));
    params.setValue(u"Password"_s, ini.readString(section, u"Password"_s, QString()));
}
