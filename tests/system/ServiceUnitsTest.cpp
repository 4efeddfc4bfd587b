// The example units as `cmake --install` writes them for its prefix: each
// runs its gateway from that prefix as Type=notify with a watchdog, may write
// just the gateway's settings folder, is valid for systemd and rates at most
// 3.0 ("OK") in systemd-analyze security.
#include "tests/system/ServiceUnits.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(ServiceUnits, InstalledUnitsNameTheirPrefixWatchTheGatewayAndRateOk) {
    QTemporaryDir scratch;
    const QString prefix = scratch.filePath(u"prefix"_s);
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(u"cmake"_s,
                  {u"--install"_s, QStringLiteral(RELAY_BUILD_DIR), u"--prefix"_s, prefix});
    ASSERT_TRUE(install.waitForFinished(300000) && install.exitCode() == 0)
        << install.readAll().toStdString();

    const QDir units(prefix + u"/share/sms-relay/systemd"_s);
    EXPECT_EQ(units.entryList(QDir::Files),
              (QStringList{u"ado-relay-auto.service"_s, u"multi-relay.service"_s,
                           u"mysql-relay.service"_s}));
    for (const QString& gateway : {u"multi-relay"_s, u"mysql-relay"_s, u"ado-relay-auto"_s}) {
        SCOPED_TRACE(gateway.toStdString());
        const QString folder = prefix + u"/lib/sms-relay/"_s + gateway;
        expectGatewayUnit(units.filePath(gateway + u".service"_s), gateway, folder, folder, true);
        EXPECT_TRUE(QFileInfo(folder + u'/' + gateway).isExecutable());
    }
}

} // namespace
