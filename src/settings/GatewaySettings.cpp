#include "settings/GatewaySettings.h"

#include "core/Exceptions.h"
#include "core/text/TextRules.h"
#include "protocol/QueueStatements.h"
#include "protocol/RequestUrl.h"
#include "settings/SettingsFileTrouble.h"
#include "vcl/data/IniFile.h"

#include <QDir>

namespace settings {

namespace {

const QString section = QStringLiteral("config");
const QString dbtypeKey = QStringLiteral("dbtype");
const QString connectionStringKey = QStringLiteral("Connecationstring");
const QString sendSpeedKey = QStringLiteral("send_speed");
const QString gatewayKey = QStringLiteral("SMSGateway");
const QString sharedQueueKey = QStringLiteral("shared_queue");
const QString workersKey = QStringLiteral("workers");
const QString maxRateKey = QStringLiteral("max_rate");
const QString idlePauseKey = QStringLiteral("idle_pause");

// A whole number of decimal digits (a sign only for a negative one) from
// `low` to `high`, or `whenEmpty` for an empty value; nullopt for any other.
std::optional<int> wholeNumberIn(const QString& text, int whenEmpty, int low, int high) {
    const QString value = core::trimText(text);
    if (value.isEmpty())
        return whenEmpty;
    bool ok = false;
    const int number = value.toInt(&ok, 10);
    if (!ok || number < low || number > high || value.startsWith(u'+'))
        return std::nullopt;
    return number;
}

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
            ini.readString(section, gatewayKey, protocol::request::sendEndpointDefaultPort());
        settings.shared_queue = ini.readString(section, sharedQueueKey, QString());
        settings.workers = ini.readString(section, workersKey, QString());
        settings.max_rate = ini.readString(section, maxRateKey, QString());
        settings.idle_pause = ini.readString(section, idlePauseKey, QString());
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

QStringList gatewaySettingsFaults(const GatewaySettings& settings) {
    QStringList faults;
    if (!protocol::queue::isMultiRelayDbtype(settings.dbtype))
        faults << QStringLiteral("dbtype '%1' is none of access, mssql, mysql and oracle (written "
                                 "so, in lower case), so every send cycle fails and logs an empty "
                                 "statement line: write the one of the database")
                      .arg(settings.dbtype);
    // What reading made of bytes that no encoding of the file takes.
    const auto undecodable = [&](const QString& key, const QString& shown) {
        faults << QStringLiteral("%1 '%2' holds bytes that are text neither in UTF-8 nor in the "
                                 "ANSI code page (each shown as \uFFFD): write it again")
                      .arg(key, shown);
    };
    if (settings.dbtype.contains(QChar::ReplacementCharacter))
        undecodable(dbtypeKey, settings.dbtype);
    if (settings.SMSGateway.contains(QChar::ReplacementCharacter))
        undecodable(gatewayKey, protocol::request::maskPassword(settings.SMSGateway));
    return faults;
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

int workerCount(const QString& workers) {
    if (const std::optional<int> count = wholeNumberIn(workers, 1, 1, maxWorkers))
        return *count;
    throw EConvertError(QStringLiteral("'%1' is not a valid value of workers (1 to %2)")
                            .arg(workers)
                            .arg(maxWorkers));
}

double requestRateCap(const QString& maxRate) {
    const QString value = core::trimText(maxRate);
    if (value.isEmpty())
        return 0;
    bool ok = false;
    const double rate = value.toDouble(&ok);
    if (!ok || !(rate >= 0) || rate > 100000 || value.startsWith(u'+'))
        throw EConvertError(QStringLiteral("'%1' is not a valid value of max_rate (a number of "
                                           "requests a second, 0 for no cap)")
                                .arg(maxRate));
    return rate;
}

int idlePauseMilliseconds(const QString& idlePause) {
    if (const std::optional<int> pause = wholeNumberIn(idlePause, 1000, 0, 86400000))
        return *pause;
    throw EConvertError(QStringLiteral("'%1' is not a valid value of idle_pause "
                                       "(milliseconds, 0 for send_speed's pace)")
                            .arg(idlePause));
}

} // namespace settings
