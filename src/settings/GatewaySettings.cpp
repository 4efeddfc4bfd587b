#include "settings/GatewaySettings.h"

#include "core/Exceptions.h"
#include "core/text/TextRules.h"
#include "protocol/RequestUrl.h"
#include "settings/SettingsFileTrouble.h"
#include "vcl/data/IniFile.h"

#include <QDir>

namespace {

const QString section = QStringLiteral("config");
const QString dbtypeKey = QStringLiteral("dbtype");
const QString connectionStringKey = QStringLiteral("Connecationstring");
const QString sendSpeedKey = QStringLiteral("send_speed");
const QString gatewayKey = QStringLiteral("SMSGateway");
const QString sharedQueueKey = QStringLiteral("shared_queue");

} // namespace

QString configFilePath(const QString& settingsFolder) {
    return QDir(settingsFolder).filePath(QStringLiteral("config.ini"));
}

std::optional<QString> configFileTrouble(const QString& settingsFolder) {
    return settingsFileTrouble(configFilePath(settingsFolder), section);
}

void readGatewaySettings(const QString& settingsFolder, GatewaySettings& settings) {
    {
        const TIniFile ini(configFilePath(settingsFolder));
        settings.dbtype = ini.readString(section, dbtypeKey, QStringLiteral("access"));
        settings.Connecationstring = ini.readString(
            section, connectionStringKey,
            QStringLiteral(
                "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=db.mdb;Persist Security Info=False"));
        settings.send_speed = ini.readString(section, sendSpeedKey, QStringLiteral("2"));
        settings.SMSGateway =
            ini.readString(section, gatewayKey, request::sendEndpointDefaultPort());
        settings.shared_queue = ini.readString(section, sharedQueueKey, QString());
    }
    if (settings.send_speed.isEmpty())
        settings.send_speed = QStringLiteral("1");
    if (sendSpeedMilliseconds(settings.send_speed) <= 0)
        settings.send_speed = QStringLiteral("1");
}

void writeGatewaySettings(const QString& settingsFolder, const GatewaySettings& settings) {
    TIniFile ini(configFilePath(settingsFolder));
    ini.writeString(section, dbtypeKey, core::trimText(settings.dbtype));
    ini.writeString(section, connectionStringKey, core::trimText(settings.Connecationstring));
    ini.writeString(section, sendSpeedKey, core::trimText(settings.send_speed));
    ini.writeString(section, gatewayKey, core::trimText(settings.SMSGateway));
}

int sendSpeedMilliseconds(const QString& sendSpeed) {
    bool ok = false;
    const int value = sendSpeed.toInt(&ok, 10);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(sendSpeed));
    return value;
}

bool sharedQueueEnabled(const QString& sharedQueue) {
    const QString value = core::trimText(sharedQueue);
    if (value.isEmpty() || value == u"0")
        return false;
    if (value == u"1")
        return true;
    throw EConvertError(
        QStringLiteral("'%1' is not a valid value of shared_queue (0 or 1)").arg(sharedQueue));
}
