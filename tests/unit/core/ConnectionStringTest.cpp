/*
 * Checks how OLE DB and ODBC connection strings are read and written, and how a whole string is
 * resolved to a database target. The first tests drive the parser and the text writers directly.
 * The later ones hand a string and a settings folder to core::resolveConnectionString and compare
 * the file path or ODBC text that comes back. Bad input has to raise EDatabaseError, and the tests
 * look for fragments of its message instead of the whole text. Where the result depends on the
 * registered ODBC drivers, ODBCSYSINI is pointed at a temporary odbcinst.ini before anything is
 * resolved.
 */
#include "core/db/ConnectionString.h"
#include "core/Exceptions.h"
#include "core/db/DatabaseTarget.h"
#include "testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Syntax = core::ConnectionString::Syntax;

TEST(ConnectionString, ReadsOleDbSyntax) {
    // One string gathers the quoting rules. Blanks around keys and values are dropped, the empty
    // pair in ";;" is skipped, a semicolon or equals sign inside quotes is plain text, and a quote
    // doubled inside quotes of its own kind stands for one: 'it''s' gives it's.
    const core::ConnectionString cs = core::ConnectionString::parse(
        QStringLiteral(" Provider = MSDASQL.1 ;;Extended Properties=\"DSN=a;UID=b\";"
                       "Password='it''s';Key==With=Equals; x = \"say \"\"hi\"\"\" ;data source=one;"
                       "Data Source=two;Empty="),
        Syntax::OleDb);
    EXPECT_EQ(cs.value(u"provider"), QStringLiteral("MSDASQL.1"));
    EXPECT_EQ(cs.value(u"Extended Properties"), QStringLiteral("DSN=a;UID=b"));
    EXPECT_EQ(cs.value(u"Password"), QStringLiteral("it's"));
    // A doubled equals sign in a key stands for one, so Key==With=Equals splits at its third sign
    // into the key Key=With and the value Equals.
    EXPECT_EQ(cs.value(u"Key=With"), QStringLiteral("Equals"));
    EXPECT_EQ(cs.value(u"X"), QStringLiteral("say \"hi\""));
    // Keys match without regard to case, so "data source=one" and "Data Source=two" are the same
    // key given twice.
    EXPECT_EQ(cs.value(u"Data Source"), QStringLiteral("two")) << "the last occurrence counts";
    // The string ends in "Empty=" with neither a value nor a semicolon, and the key still counts
    // as present.
    EXPECT_TRUE(cs.contains(u"empty"));
    EXPECT_FALSE(cs.contains(u"missing"));
}

TEST(ConnectionString, ReadsOdbcSyntax) {
    // ODBC quotes with braces: the semicolon in {a;b}}c} does not end the pair, and the doubled
    // closing brace stands for one, which leaves a;b}c.
    const core::ConnectionString cs = core::ConnectionString::parse(
        QStringLiteral("Driver={MariaDB Unicode};PWD={a;b}}c};DSN=first;dsn=second;"),
        Syntax::Odbc);
    EXPECT_EQ(cs.value(u"DRIVER"), QStringLiteral("MariaDB Unicode"));
    EXPECT_EQ(cs.value(u"pwd"), QStringLiteral("a;b}c"));
    // This is the reverse of the OLE DB rule above, so the syntax passed to parse decides which
    // duplicate is found.
    EXPECT_EQ(cs.value(u"DSN"), QStringLiteral("first")) << "the first occurrence counts";
}

TEST(ConnectionString, WritesOdbcTextWithBracesWhereNeededAndNoTrailingSemicolon) {
    core::ConnectionString cs(Syntax::Odbc);
    // The pairs come out in the order they are set here, and the expected texts below depend on
    // that order.
    cs.set(QStringLiteral("Driver"), QStringLiteral("SQLite3"));
    cs.set(QStringLiteral("Database"), QStringLiteral("/tmp/a;b.db"));
    cs.set(QStringLiteral("PWD"), QStringLiteral("p}w"));
    cs.set(QStringLiteral("UID"), QStringLiteral("u"));
    // Driver gets braces even for a plain name like SQLite3. Of the other values only those with a
    // special character are wrapped: the semicolon in the path and the brace in p}w, which is also
    // doubled, while u stays bare.
    EXPECT_EQ(cs.toOdbcText(),
              QStringLiteral("Driver={SQLite3};Database={/tmp/a;b.db};PWD={p}}w};UID=u"));
    // The mask replaces the whole password, braces included, so neither its length nor its special
    // characters show. The other pairs read as in the ODBC text.
    EXPECT_EQ(cs.toMaskedText(),
              QStringLiteral("Driver={SQLite3};Database={/tmp/a;b.db};PWD=***;UID=u"));
    // Reading the written text back has to undo both the wrapping and the doubling: {p}}w} becomes
    // p}w again.
    EXPECT_EQ(core::ConnectionString::parse(cs.toOdbcText(), Syntax::Odbc).value(u"PWD"),
              QStringLiteral("p}w"));
}

TEST(ConnectionString, OdbcTextKeepsWhiteSpaceAtTheEndsOfAValue) {
    QFile fixture(testkit::fixturePath(
        QStringLiteral("connection-strings/quoted-value-ending-in-ideographic-space.txt")));
    // An assertion, because an unopened fixture would read as an empty string and fail further
    // down for a misleading reason.
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const core::DatabaseTarget target =
        core::resolveConnectionString(QString::fromUtf8(fixture.readAll()), QString());
    // The password ends in U+3000, which Qt's trimming counts as white space. It has to survive
    // twice: when the fixture's string is resolved, and when the resulting ODBC text is parsed
    // again.
    EXPECT_EQ(core::ConnectionString::parse(target.odbcText, Syntax::Odbc).value(u"PWD"),
              QStringLiteral("secret\u3000"))
        << target.odbcText.toStdString();

    // Each value has one character at its start or end that Qt takes for white space but that is
    // not an ordinary blank: ideographic space, no-break space, form feed and vertical tab. A
    // writer that looks only for blanks would leave them bare, and the parser could then trim
    // them.
    for (const QString& value : {QStringLiteral("\u3000a"), QStringLiteral("a\u00a0"),
                                 QStringLiteral("\fa"), QStringLiteral("a\v")}) {
        // The value is judged by reading it back, not by the written text, so the test does not
        // fix how the ends are protected.
        const QString text = QStringLiteral("K=") + core::odbcValueText(value);
        EXPECT_EQ(core::ConnectionString::parse(text, Syntax::Odbc).value(u"K"), value)
            << text.toStdString();
    }
}

TEST(ConnectionString, AnUnclosedQuoteIsAFailureNamingTheKey) {
    // The same mistake in both syntaxes: a double quote left open in OLE DB text and a brace left
    // open in ODBC text.
    for (const auto& [text, syntax] :
         {std::pair{QStringLiteral("Provider=X;Data Source=\"abc"), Syntax::OleDb},
          std::pair{QStringLiteral("Driver={abc"), Syntax::Odbc}}) {
        try {
            core::ConnectionString::parse(text, syntax);
            // ADD_FAILURE records the failure and lets the loop go on, where FAIL would return and
            // skip the remaining case.
            ADD_FAILURE() << text.toStdString();
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.message().contains(u"never closed")) << e.what();
        }
    }
}

// One connection string and the target it must lead to. The name becomes the last part of the
// test's name, so it has to be unique in the list and hold only letters, digits and underscores.
struct MappingCase {
    const char* name;
    QString connectionString;
    core::DatabaseTarget::Kind kind;
    QString expected; // ODBC text or file path
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay beside
// the struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const MappingCase& c, std::ostream* os) {
    *os << c.name;
}

// Relative file names are taken from the settings folder given, here /opt/relay.
class ProviderMapping : public testing::TestWithParam<MappingCase> {};

TEST_P(ProviderMapping, LeadsToTheBackendOfItsProvider) {
    const MappingCase& c = GetParam();
    const core::DatabaseTarget target =
        core::resolveConnectionString(c.connectionString, QStringLiteral("/opt/relay"));
    EXPECT_EQ(target.kind, c.kind);
    // The kind expected by the case picks the field to compare: odbcText for Odbc, filePath for
    // EmbeddedFile.
    EXPECT_EQ(c.kind == core::DatabaseTarget::Kind::Odbc ? target.odbcText : target.filePath,
              c.expected);
    // The cases with a password use the word "secret" for it, so finding that word would mean that
    // the description shows a password. A new case should use the same word to be covered.
    EXPECT_FALSE(target.description.contains(u"secret")) << target.description.toStdString();
}

// ODBC text is compared whole, so the order and spelling of its keys count. For SQL Server,
// db1,1434 splits into Server=db1;Port=1434, (local) becomes localhost, and tcp:db1\SQLEXPRESS
// loses only its prefix. With MySQLProv the Data Source is the database when Location names the
// server, but the server when Initial Catalog names the database; with the PostgreSQL provider,
// location is the database. Strings without a provider pass through when they carry Driver or DSN,
// less empty pairs at the end.
INSTANTIATE_TEST_SUITE_P(
    Providers, ProviderMapping,
    testing::Values(
        MappingCase{"JetRelative",
                    QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=db.mdb;Persist "
                                   "Security Info=False"),
                    core::DatabaseTarget::Kind::EmbeddedFile, QStringLiteral("/opt/relay/db.mdb")},
        MappingCase{"AceAbsolute",
                    QStringLiteral("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=/data/q.accdb"),
                    core::DatabaseTarget::Kind::EmbeddedFile, QStringLiteral("/data/q.accdb")},
        MappingCase{"MsdasqlExtendedProperties",
                    QStringLiteral("Provider=MSDASQL.1;Persist Security Info=False;Extended "
                                   "Properties=\"Driver={SQLite3};Database=/d/q.db;\""),
                    core::DatabaseTarget::Kind::Odbc,
                    QStringLiteral("Driver={SQLite3};Database=/d/q.db")},
        MappingCase{"MsdasqlExtendedPropertiesWithOleDbLogin",
                    QStringLiteral("Provider=MSDASQL;User ID=u;Password=secret;Extended "
                                   "Properties=\"DSN=queue\""),
                    core::DatabaseTarget::Kind::Odbc, QStringLiteral("DSN=queue;UID=u;PWD=secret")},
        MappingCase{"MsdasqlDataSourceIsADsn",
                    QStringLiteral("Provider=MSDASQL;Data Source=queue;Initial Catalog=sms;User "
                                   "ID=u;Password=secret"),
                    core::DatabaseTarget::Kind::Odbc,
                    QStringLiteral("DSN=queue;DATABASE=sms;UID=u;PWD=secret")},
        MappingCase{"MsdasqlOwnOdbcKeys",
                    QStringLiteral("Provider=MSDASQL;Driver={PostgreSQL Unicode};Server=db;"
                                   "Port=5433"),
                    core::DatabaseTarget::Kind::Odbc,
                    QStringLiteral("Driver={PostgreSQL Unicode};Server=db;Port=5433")},
        MappingCase{"SqlOleDb",
                    QStringLiteral("Provider=SQLOLEDB.1;Data Source=db1,1434;Initial Catalog=sms;"
                                   "User ID=sa;Password=secret"),
                    core::DatabaseTarget::Kind::Odbc,
                    QStringLiteral("Driver={FreeTDS};Server=db1;Port=1434;Database=sms;UID=sa;"
                                   "PWD=secret;ClientCharset=UTF-8")},
        MappingCase{"SqlNativeClientNamedInstance",
                    QStringLiteral("Provider=SQLNCLI11;Server=tcp:db1\\SQLEXPRESS;Database=sms;"
                                   "Integrated Security=SSPI"),
                    core::DatabaseTarget::Kind::Odbc,
                    QStringLiteral("Driver={FreeTDS};Server=db1\\SQLEXPRESS;Database=sms;"
                                   "Trusted_Connection=Yes;ClientCharset=UTF-8")},
        MappingCase{"MsOleDbSqlLocal",
                    QStringLiteral("Provider=MSOLEDBSQL19;Data Source=(local);Initial "
                                   "Catalog=sms;User ID=sa;Password=secret"),
                    core::DatabaseTarget::Kind::Odbc,
                    QStringLiteral("Driver={FreeTDS};Server=localhost;Database=sms;UID=sa;"
                                   "PWD=secret;ClientCharset=UTF-8")},
        MappingCase{"MySqlProvider",
                    QStringLiteral("Provider=MySQLProv;Location=db2;Port=3307;Data Source=sms;"
                                   "User Id=root;Password=secret"),
                    core::DatabaseTarget::Kind::Odbc,
                    QStringLiteral("Driver={MariaDB Unicode};Server=db2;Port=3307;Database=sms;"
                                   "UID=root;PWD=secret;Option=2")},
        MappingCase{"MySqlProviderWithInitialCatalog",
                    QStringLiteral("Provider=MySQLProv;Data Source=db2;Initial Catalog=sms"),
                    core::DatabaseTarget::Kind::Odbc,
                    QStringLiteral("Driver={MariaDB Unicode};Server=db2;Database=sms;Option=2")},
        MappingCase{"PostgreSqlProvider",
                    QStringLiteral("Provider=PostgreSQL OLE DB Provider;Data Source=db3;"
                                   "location=sms;User ID=pg;password=secret"),
                    core::DatabaseTarget::Kind::Odbc,
                    QStringLiteral("Driver={PostgreSQL Unicode};Server=db3;Database=sms;UID=pg;"
                                   "PWD=secret")},
        MappingCase{"PgnpProvider",
                    QStringLiteral("Provider=PGNP.1;Data Source=db3;Port=5433;Initial "
                                   "Catalog=sms"),
                    core::DatabaseTarget::Kind::Odbc,
                    QStringLiteral("Driver={PostgreSQL Unicode};Server=db3;Port=5433;"
                                   "Database=sms")},
        MappingCase{"NoProviderButOdbcDriver",
                    QStringLiteral("Driver={MariaDB Unicode};Server=h;Database=sms; ;"),
                    core::DatabaseTarget::Kind::Odbc,
                    QStringLiteral("Driver={MariaDB Unicode};Server=h;Database=sms")},
        MappingCase{"NoProviderButDsn", QStringLiteral("DSN=queue;UID=u"),
                    core::DatabaseTarget::Kind::Odbc, QStringLiteral("DSN=queue;UID=u")}),
    [](const testing::TestParamInfo<MappingCase>& param) { return param.param.name; });

// Plain tests can share the name ProviderMapping with the parameterized fixture because GoogleTest
// registers the latter as Providers/ProviderMapping.
TEST(ProviderMapping, OracleProvidersUseTheRegisteredOracleDriver) {
    QTemporaryDir registry;
    QFile ini(registry.filePath(QStringLiteral("odbcinst.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // FreeTDS comes first so that taking the first registered driver would fail the test. The
    // library paths lead nowhere, since only the section name ends up in the result.
    ini.write("[FreeTDS]\nDriver=/nowhere/libtdsodbc.so\n\n"
              "[Oracle 19 ODBC driver]\nDriver=/nowhere/libsqora.so.19.1\n");
    // Closing flushes what QFile has buffered. Without it the driver list could still be empty on
    // disk when it is read.
    ini.close();
    // unixODBC takes ODBCSYSINI as the folder that holds odbcinst.ini. Declared after the
    // temporary folder, this object is destroyed before the folder is removed.
    testkit::ScopedEnvironment odbcSysIni("ODBCSYSINI", QFile::encodeName(registry.path()));
    for (const char* provider : {"OraOLEDB.Oracle.1", "MSDAORA"}) {
        const core::DatabaseTarget target = core::resolveConnectionString(
            QStringLiteral("Provider=%1;Data Source=db4:1521/SMS;User ID=scott;Password=secret")
                .arg(QLatin1String(provider)),
            QString());
        // The driver's name comes from the section of the ini file, and the Data Source goes into
        // DBQ undivided: db4:1521/SMS keeps its port and service, unlike the port of a SQL Server
        // source.
        EXPECT_EQ(target.odbcText, QStringLiteral("Driver={Oracle 19 ODBC driver};"
                                                  "DBQ=db4:1521/SMS;UID=scott;PWD=secret"));
    }
}

TEST(ProviderMapping, FailuresNameWhatIsWrong) {
    QTemporaryDir registry;
    QFile ini(registry.filePath(QStringLiteral("odbcinst.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Only FreeTDS is registered, so the Oracle case below fails even on a machine that has an
    // Oracle driver installed.
    ini.write("[FreeTDS]\nDriver=/nowhere/libtdsodbc.so\n");
    ini.close();
    testkit::ScopedEnvironment odbcSysIni("ODBCSYSINI", QFile::encodeName(registry.path()));
    // Each case lists fragments that must all occur in the message, mostly the provider as the
    // user wrote it and what is lacking.
    const struct {
        QString connectionString;
        QStringList mentioned;
    } cases[] = {
        {QStringLiteral("Provider=Sybase.ASEOLEDBProvider;Data Source=x"),
         {QStringLiteral("Unknown OLE DB provider 'Sybase.ASEOLEDBProvider'")}},
        {QStringLiteral("Data Source=x;User ID=u"), {QStringLiteral("names no provider")}},
        {QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info=False"),
         {QStringLiteral("Microsoft.Jet.OLEDB.4.0"), QStringLiteral("Data Source")}},
        {QStringLiteral("Provider=MSDASQL;User ID=u"),
         {QStringLiteral("MSDASQL"), QStringLiteral("no ODBC data source")}},
        {QStringLiteral("Provider=OraOLEDB.Oracle;Data Source=db"),
         {QStringLiteral("OraOLEDB.Oracle"), QStringLiteral("no ODBC driver for Oracle")}},
    };
    for (const auto& c : cases) {
        try {
            core::resolveConnectionString(c.connectionString, QString());
            ADD_FAILURE() << "no failure for " << c.connectionString.toStdString();
        } catch (const EDatabaseError& e) {
            for (const QString& part : c.mentioned)
                EXPECT_TRUE(e.message().contains(part)) << e.what();
        }
    }
}

// A data link file and the database file its connection string is expected to lead to.
struct DataLinkCase {
    const char* file;
    QString dataSource; // relative to the fixture folder
};

void PrintTo(const DataLinkCase& c, std::ostream* os) {
    *os << c.file;
}

// The fixture folder stands for the settings folder where the files lie.
QString dataLinkFolder() {
    return testkit::fixturePath(QStringLiteral("udl"));
}

class DataLinkFiles : public testing::TestWithParam<DataLinkCase> {};

TEST_P(DataLinkFiles, GiveTheirConnectionString) {
    const core::DatabaseTarget target = core::resolveConnectionString(
        QStringLiteral("FILE NAME=") + QLatin1String(GetParam().file), dataLinkFolder());
    EXPECT_EQ(target.kind, core::DatabaseTarget::Kind::EmbeddedFile);
    // cleanPath removes doubled separators and dot segments from the joined path, so the
    // comparison does not depend on how the fixture folder is spelled.
    EXPECT_EQ(target.filePath, QDir::cleanPath(testkit::fixturePath(QStringLiteral("udl/")) +
                                               GetParam().dataSource));
    // The string given holds only the link, so the description has to mention the link file and
    // not just the database it led to.
    EXPECT_TRUE(target.description.contains(QLatin1String(GetParam().file)))
        << target.description.toStdString();
}

// The files differ in encoding and layout. The Chinese file name comes out right only if the bytes
// were decoded with the right encoding. No name generator is given, so the tests are numbered 0 to
// 3 and PrintTo tells which file each one reads.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, DataLinkFiles,
    testing::Values(DataLinkCase{"utf16le-with-bom.udl", QStringLiteral("queue.db")},
                    DataLinkCase{"eight-bit-ansi.udl", QStringLiteral("队列.db")},
                    DataLinkCase{"utf8-without-bom.udl", QStringLiteral("队列.db")},
                    DataLinkCase{"comments-and-blank-lines.udl", QStringLiteral("queue.db")}));

TEST(DataLinkFile, PairsAfterTheFileNameAddToTheFilesString) {
    // On its own this file leads to queue.db, as the cases above show. The Data Source given after
    // it wins, and its quotes keep the semicolon inside the value.
    const core::DatabaseTarget target = core::resolveConnectionString(
        QStringLiteral("File Name=utf16le-with-bom.udl;Data Source=\"other; file.db\""),
        dataLinkFolder());
    EXPECT_EQ(target.filePath, testkit::fixturePath(QStringLiteral("udl/other; file.db")));
}

TEST(DataLinkFile, FailuresNameTheFile) {
    // The files fail at different stages: one is absent, one has no connection string in it, and
    // one refers to a further link, which is refused instead of followed.
    const struct {
        const char* file;
        const char* problem;
    } cases[] = {{"conn.udl", "does not exist"},
                 {"no-connection-string.udl", "holds no connection string"},
                 {"names-another-data-link.udl", "names another data link file"}};
    for (const auto& c : cases) {
        try {
            core::resolveConnectionString(QStringLiteral("FILE NAME=") + QLatin1String(c.file),
                                          dataLinkFolder());
            ADD_FAILURE() << c.file;
        } catch (const EDatabaseError& e) {
            // The message must give the full path, not just the name the string held, so that a
            // user can see which folder was searched.
            EXPECT_TRUE(e.message().contains(testkit::fixturePath(QStringLiteral("udl/")) +
                                             QLatin1String(c.file)))
                << e.what();
            EXPECT_TRUE(e.message().contains(QLatin1String(c.problem))) << e.what();
        }
    }
}

} // namespace
