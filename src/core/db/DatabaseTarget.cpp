/*
 * Turns an OLE DB connection string into a DatabaseTarget without connecting to anything.
 * resolveConnectionString() first folds a data link file into the text, then parses the result and
 * picks a builder by the provider's name. Each ODBC builder translates the OLE DB keys into a
 * fresh ODBC string and ends in odbcTarget(), which also makes the masked description;
 * embeddedFile() yields a file path instead. No state is kept between calls, and input that leads
 * nowhere ends in an EDatabaseError that carries the provider or the link file's path where one is
 * known.
 */
#include "core/db/DatabaseTarget.h"

#include "core/Exceptions.h"
#include "core/db/ConnectionString.h"
#include "core/db/DataLinkFile.h"
#include "core/db/OdbcCatalog.h"

#include <QDir>
#include <QFileInfo>

namespace core {

namespace {

using Syntax = ConnectionString::Syntax;

// An absolute name ignores the folder. cleanPath() then folds dot segments: with the folder
// "/srv/gw", "data/../a.mdb" becomes "/srv/gw/a.mdb". Whether the file exists is not checked here.
QString fromSettingsFolder(const QString& name, const QString& settingsFolder) {
    return QDir::cleanPath(
        QFileInfo(name).isAbsolute() ? name : QDir(settingsFolder).absoluteFilePath(name));
}

// An ODBC string given by the user, as it stands but for trailing ';' and
// blanks, which QODBC's MariaDB driver refuses.
QString trimmedOdbcText(QString text) {
    // Semicolons and blanks may alternate at the end, so both are taken off in one loop: "DSN=a; ;
    // " comes down to "DSN=a". Blanks in front are left to trimmed().
    while (!text.isEmpty() && (text.back() == u';' || text.back().isSpace()))
        text.chop(1);
    return text.trimmed();
}

// Writes one pair so that parsing the text again gives back the same key and value. An '=' in the
// key is doubled; a value with a semicolon, a quote or outer blanks goes into double quotes with
// its own double quotes doubled, so a"b is written "a""b".
QString oleDbPair(const QString& key, const QString& value) {
    QString escapedKey = key;
    escapedKey.replace(u'=', QStringLiteral("=="));
    if (!value.contains(u';') && !value.contains(u'"') && !value.contains(u'\'') &&
        value == value.trimmed())
        return escapedKey + u'=' + value;
    QString escaped = value;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return escapedKey + QStringLiteral("=\"") + escaped + u'"';
}

// An ODBC value written in braces inside an OLE DB string ("Driver={x}").
QString unbraced(const QString& value) {
    if (value.size() < 2 || !value.startsWith(u'{') || !value.endsWith(u'}'))
        return value;
    // Inside braces a closing brace is written twice, so "{x}}y}" gives "x}y". Without this step
    // the braces would be quoted a second time when the value is written as ODBC text.
    return value.mid(1, value.size() - 2).replace(QStringLiteral("}}"), QStringLiteral("}"));
}

bool startsWith(const QString& provider, QStringView prefix) {
    return provider.startsWith(prefix, Qt::CaseInsensitive);
}

// Matches the bare name or the name with a dotted version: "SQLOLEDB" and "SQLOLEDB.1" match,
// "SQLOLEDBX" does not.
bool isProvider(const QString& provider, QStringView name) {
    return provider.compare(name, Qt::CaseInsensitive) == 0 ||
           startsWith(provider, name.toString() + u'.');
}

// odbcText keeps the password, as the driver needs it; only the description is masked, so messages
// must use the description.
DatabaseTarget odbcTarget(const QString& odbcText, const QString& label) {
    DatabaseTarget target;
    target.kind = DatabaseTarget::Kind::Odbc;
    target.odbcText = odbcText;
    target.description = label + QStringLiteral(" (") +
                         ConnectionString::parse(odbcText, Syntax::Odbc).toMaskedText() + u')';
    return target;
}

// Adds the pair when the value is not empty.
void setIfGiven(ConnectionString& odbc, const QString& key, const QString& value) {
    if (!value.isEmpty())
        odbc.set(key, value);
}

// A login part that is missing or empty is left out of the ODBC string altogether, so the driver
// is not handed an empty user or password.
void addLogin(ConnectionString& odbc, const ConnectionString& oleDb) {
    setIfGiven(odbc, QStringLiteral("UID"), oleDb.firstValue({u"User ID", u"UID", u"User"}));
    setIfGiven(odbc, QStringLiteral("PWD"), oleDb.firstValue({u"Password", u"PWD"}));
}

// MSDASQL: the ODBC part is "Extended Properties", else the string's own
// ODBC keys, with the OLE DB names of the login mapped to ODBC ones.
DatabaseTarget msdasql(const ConnectionString& oleDb, const QString& label) {
    // Keys the loop below must not copy into the ODBC string. Data Source, Initial Catalog, User
    // ID and Password are carried over under their ODBC names instead; the others mean nothing to
    // an ODBC driver. A key not listed here is passed on as it stands.
    static const QStringList oleDbOnly = {QStringLiteral("Provider"),
                                          QStringLiteral("Persist Security Info"),
                                          QStringLiteral("Mode"),
                                          QStringLiteral("Prompt"),
                                          QStringLiteral("Connect Timeout"),
                                          QStringLiteral("Locale Identifier"),
                                          QStringLiteral("OLE DB Services"),
                                          QStringLiteral("Window Handle"),
                                          QStringLiteral("General Timeout"),
                                          QStringLiteral("Extended Properties"),
                                          QStringLiteral("User ID"),
                                          QStringLiteral("Password"),
                                          QStringLiteral("Data Source"),
                                          QStringLiteral("Initial Catalog")};
    if (oleDb.contains(u"Extended Properties")) {
        const QString given = trimmedOdbcText(oleDb.value(u"Extended Properties"));
        const ConnectionString odbc = ConnectionString::parse(given, Syntax::Odbc);
        // The given ODBC text is kept as written and only a missing login is appended.
        // "DSN=shop;UID=ann" with an outer User ID and Password gains the PWD alone, since a UID
        // inside Extended Properties takes precedence.
        ConnectionString additions(Syntax::Odbc);
        if (!odbc.contains(u"UID"))
            setIfGiven(additions, QStringLiteral("UID"), oleDb.value(u"User ID"));
        if (!odbc.contains(u"PWD"))
            setIfGiven(additions, QStringLiteral("PWD"), oleDb.value(u"Password"));
        // Returning here keeps the text free of a trailing ';', which trimmedOdbcText() has just
        // removed and the join below would put back.
        if (additions.pairs().isEmpty())
            return odbcTarget(given, label);
        return odbcTarget(given + u';' + additions.toOdbcText(), label);
    }
    ConnectionString odbc(Syntax::Odbc);
    setIfGiven(odbc, QStringLiteral("DSN"), oleDb.value(u"Data Source"));
    setIfGiven(odbc, QStringLiteral("DATABASE"), oleDb.value(u"Initial Catalog"));
    for (const auto& [key, value] : oleDb.pairs()) {
        if (!oleDbOnly.contains(key, Qt::CaseInsensitive))
            odbc.set(key, unbraced(value));
    }
    addLogin(odbc, oleDb);
    // The driver manager needs one of these three to find a driver. An empty Data Source does not
    // count, because setIfGiven() then sets no DSN.
    if (!odbc.contains(u"DSN") && !odbc.contains(u"Driver") && !odbc.contains(u"FILEDSN"))
        throw EDatabaseError(QStringLiteral("%1 names no ODBC data source: give Extended "
                                            "Properties, Data Source (a DSN) or Driver")
                                 .arg(label));
    return odbcTarget(odbc.toOdbcText(), label);
}

// SQL Server providers through FreeTDS. Data Source may be "host",
// "host,port", "host\instance", with an optional "tcp:" in front.
DatabaseTarget sqlServer(const ConnectionString& oleDb, const QString& label) {
    QString server =
        oleDb.firstValue({u"Data Source", u"Server", u"Address", u"Addr", u"Network Address"});
    server = server.trimmed();
    // The prefix goes before the port is split off: "tcp:db1,1433" becomes the server "db1" and
    // the port "1433". An instance name, as in "db1\shop", stays part of the server.
    if (server.startsWith(u"tcp:", Qt::CaseInsensitive))
        server = server.mid(4);
    QString port;
    if (const qsizetype comma = server.indexOf(u','); comma >= 0) {
        port = server.mid(comma + 1).trimmed();
        server = server.left(comma).trimmed();
    }
    // "." and "(local)" are SQL Server's own names for this machine, which FreeTDS would take as
    // host names. The test follows the port split, so ",1433" gives localhost with port 1433.
    if (server.isEmpty() || server == u"." || server.compare(u"(local)", Qt::CaseInsensitive) == 0)
        server = QStringLiteral("localhost");
    ConnectionString odbc(Syntax::Odbc);
    odbc.set(QStringLiteral("Driver"), QStringLiteral("FreeTDS"));
    odbc.set(QStringLiteral("Server"), server);
    setIfGiven(odbc, QStringLiteral("Port"), port);
    setIfGiven(odbc, QStringLiteral("Database"),
               oleDb.firstValue({u"Initial Catalog", u"Database"}));
    addLogin(odbc, oleDb);
    const QString integrated = oleDb.value(u"Integrated Security");
    const QString trusted = oleDb.value(u"Trusted_Connection");
    // Either key may ask for a login by the system's account, and several spellings count as yes.
    // Any other value leaves Trusted_Connection out.
    if (integrated.compare(u"SSPI", Qt::CaseInsensitive) == 0 ||
        integrated.compare(u"true", Qt::CaseInsensitive) == 0 ||
        integrated.compare(u"yes", Qt::CaseInsensitive) == 0 ||
        trusted.compare(u"yes", Qt::CaseInsensitive) == 0)
        odbc.set(QStringLiteral("Trusted_Connection"), QStringLiteral("Yes"));
    odbc.set(QStringLiteral("ClientCharset"), QStringLiteral("UTF-8"));
    return odbcTarget(odbc.toOdbcText(), label);
}

// MySQL's OLE DB provider names the server "Location" and the database "Data
// Source"; with "Initial Catalog" given, "Data Source" is taken as the server.
DatabaseTarget mySql(const ConnectionString& oleDb, const QString& label) {
    QString server = oleDb.firstValue({u"Location", u"Server", u"Host"});
    QString database = oleDb.firstValue({u"Initial Catalog", u"Database"});
    // Data Source has two readings here. "Location=db1;Data Source=shop" gives the server db1 and
    // the database shop; "Data Source=db1;Initial Catalog=shop" gives the same. With both Location
    // and Initial Catalog present it is not used, and with Data Source alone the server falls back
    // to localhost.
    if (database.isEmpty())
        database = oleDb.value(u"Data Source");
    else if (server.isEmpty())
        server = oleDb.value(u"Data Source");
    ConnectionString odbc(Syntax::Odbc);
    odbc.set(QStringLiteral("Driver"), QStringLiteral("MariaDB Unicode"));
    odbc.set(QStringLiteral("Server"), server.isEmpty() ? QStringLiteral("localhost") : server);
    setIfGiven(odbc, QStringLiteral("Port"), oleDb.value(u"Port"));
    setIfGiven(odbc, QStringLiteral("Database"), database);
    addLogin(odbc, oleDb);
    // Count matched rather than changed rows, as every other database does.
    odbc.set(QStringLiteral("Option"), QStringLiteral("2"));
    return odbcTarget(odbc.toOdbcText(), label);
}

// Unlike in mySql(), Data Source is the server here and Location is one of the names for the
// database.
DatabaseTarget postgreSql(const ConnectionString& oleDb, const QString& label) {
    const QString server = oleDb.firstValue({u"Data Source", u"Server", u"Host"});
    ConnectionString odbc(Syntax::Odbc);
    odbc.set(QStringLiteral("Driver"), QStringLiteral("PostgreSQL Unicode"));
    odbc.set(QStringLiteral("Server"), server.isEmpty() ? QStringLiteral("localhost") : server);
    setIfGiven(odbc, QStringLiteral("Port"), oleDb.value(u"Port"));
    setIfGiven(odbc, QStringLiteral("Database"),
               oleDb.firstValue({u"Initial Catalog", u"Location", u"Database"}));
    addLogin(odbc, oleDb);
    return odbcTarget(odbc.toOdbcText(), label);
}

// Oracle's ODBC driver is named by its own installer; the first registered
// driver whose name says Oracle is taken.
DatabaseTarget oracle(const ConnectionString& oleDb, const QString& label) {
    QString driver;
    // The order of registeredOdbcDrivers() decides when several names contain "Oracle".
    for (const QString& name : registeredOdbcDrivers()) {
        if (name.contains(u"Oracle", Qt::CaseInsensitive)) {
            driver = name;
            break;
        }
    }
    if (driver.isEmpty())
        throw EDatabaseError(QStringLiteral("%1 needs Oracle's ODBC driver, and no ODBC driver "
                                            "for Oracle is registered in odbcinst.ini")
                                 .arg(label));
    ConnectionString odbc(Syntax::Odbc);
    odbc.set(QStringLiteral("Driver"), driver);
    setIfGiven(odbc, QStringLiteral("DBQ"), oleDb.value(u"Data Source"));
    addLogin(odbc, oleDb);
    return odbcTarget(odbc.toOdbcText(), label);
}

// Only Data Source is used; a login or any other pair in the string has no effect on the target.
DatabaseTarget embeddedFile(const ConnectionString& oleDb, const QString& label,
                            const QString& settingsFolder) {
    const QString source = oleDb.value(u"Data Source").trimmed();
    if (source.isEmpty())
        throw EDatabaseError(QStringLiteral("%1 names no database file (Data Source)").arg(label));
    DatabaseTarget target;
    target.kind = DatabaseTarget::Kind::EmbeddedFile;
    target.filePath = fromSettingsFolder(source, settingsFolder);
    // Both values go into one arg() call, which replaces the two places in a single pass. Chained
    // calls would also replace a "%1" or "%2" that happens to stand in the label or path.
    target.description = QStringLiteral("%1: the database file %2").arg(label, target.filePath);
    return target;
}

} // namespace

DatabaseTarget resolveConnectionString(const QString& connectionString,
                                       const QString& settingsFolder) {
    ConnectionString given = ConnectionString::parse(connectionString, Syntax::OleDb);
    QString text = connectionString;
    QString origin;
    if (given.contains(u"File Name")) {
        const QString path =
            fromSettingsFolder(given.value(u"File Name").trimmed(), settingsFolder);
        text = readDataLinkFile(path);
        // Only one level of link files is followed, so files that name each other cannot lead to
        // an endless chain.
        if (ConnectionString::parse(text, Syntax::OleDb).contains(u"File Name"))
            throw EDatabaseError(
                QStringLiteral("The data link file %1 names another data link file").arg(path));
        // The string's own pairs are appended after the file's, so that they take precedence when
        // the text is parsed again. With "Data Source=db1" in the file and "Data Source=db2" in
        // the string, the text holds both and db2 is meant to win.
        for (const auto& [key, value] : given.pairs()) {
            if (key.compare(u"File Name", Qt::CaseInsensitive) != 0)
                text += u';' + oleDbPair(key, value);
        }
        origin = QStringLiteral(" from the data link file %1").arg(path);
    }
    const ConnectionString oleDb = ConnectionString::parse(text, Syntax::OleDb);
    const QString provider = oleDb.value(u"Provider").trimmed();
    if (provider.isEmpty()) {
        // The OLE DB parse serves only to detect the keys; the text itself is handed on, so the
        // driver sees the user's own ODBC quoting.
        if (oleDb.contains(u"Driver") || oleDb.contains(u"DSN"))
            return odbcTarget(trimmedOdbcText(text), QStringLiteral("ODBC") + origin);
        throw EDatabaseError(QStringLiteral("The connection string%1 names no provider, ODBC "
                                            "driver or data source")
                                 .arg(origin));
    }
    const QString label = QStringLiteral("Provider %1%2").arg(provider, origin);
    if (isProvider(provider, u"MSDASQL"))
        return msdasql(oleDb, label);
    // These providers differ in how they carry a version: SQLOLEDB has it after a dot, while names
    // such as "SQLNCLI11" run it on directly and need a prefix test.
    if (isProvider(provider, u"SQLOLEDB") || startsWith(provider, u"SQLNCLI") ||
        startsWith(provider, u"MSOLEDBSQL"))
        return sqlServer(oleDb, label);
    if (startsWith(provider, u"Microsoft.Jet.OLEDB.") ||
        startsWith(provider, u"Microsoft.ACE.OLEDB."))
        return embeddedFile(oleDb, label, settingsFolder);
    if (startsWith(provider, u"MySQL"))
        return mySql(oleDb, label);
    if (startsWith(provider, u"PostgreSQL") || startsWith(provider, u"PGNP"))
        return postgreSql(oleDb, label);
    if (startsWith(provider, u"OraOLEDB") || startsWith(provider, u"MSDAORA"))
        return oracle(oleDb, label);
    throw EDatabaseError(
        QStringLiteral("Unknown OLE DB provider '%1'%2: no database access on this system "
                       "serves it")
            .arg(provider, origin));
}

} // namespace core
