// What in config.ini keeps multi-relay from sending as it should, read from
// the file as the program reads it: a dbtype that is none of the four, and a
// dbtype or SMSGateway whose bytes are text in neither encoding of the file.
#include "settings/GatewaySettings.h"
#include "testkit/TestEnvironment.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(GatewaySettingsFaults, NameAnUnknownDbtypeAndValuesWhoseBytesAreNoText) {
    const QString unknown =
        QStringLiteral("dbtype '%1' is none of access, mssql, mysql and oracle (written so, in "
                       "lower case), so every send cycle fails and logs an empty statement line: "
                       "write the one of the database");
    const QString noText = QStringLiteral("%1 '%2' holds bytes that are text neither in UTF-8 nor "
                                          "in the ANSI code page (each shown as \uFFFD): write "
                                          "it again");
    const struct {
        const char* name;
        QByteArray lines;
        QStringList faults;
    } cases[] = {
        {"the defaults", "", {}},
        {"four known dbtypes' one", "dbtype=oracle\nSMSGateway=http://h/g/\n", {}},
        {"text of the ANSI code page", "dbtype=mysql\nSMSGateway=http://h/\xc4\xe3/\n", {}},
        {"a dbtype in capitals", "dbtype=MySQL\n", {unknown.arg(QStringLiteral("MySQL"))}},
        {"a byte that is no text in a dbtype",
         "dbtype=mysql\xff\n",
         {unknown.arg(QStringLiteral("mysql\uFFFD")),
          noText.arg(QStringLiteral("dbtype"), QStringLiteral("mysql\uFFFD"))}},
        {"a byte that is no text in SMSGateway, with a password",
         "SMSGateway=http://ops:hunter2@127.0.0.1:8080/g\x80/\n",
         {noText.arg(QStringLiteral("SMSGateway"),
                     QStringLiteral("http://******@127.0.0.1:8080/g\uFFFD/"))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testkit::TemporarySettingsFolder folder;
        QFile config(folder.path() + QStringLiteral("config.ini"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("[config]\n" + c.lines);
        config.close();
        settings::GatewaySettings settings;
        settings::readGatewaySettings(folder.path(), settings);
        EXPECT_EQ(settings::gatewaySettingsFaults(settings), c.faults);
    }
}

} // namespace
