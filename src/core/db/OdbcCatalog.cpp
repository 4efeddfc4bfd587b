/*
 * Talks to the ODBC driver manager directly, beside QODBC. Registered drivers and the ini files
 * are read without a connection; the rest is asked through the raw handle that Qt gives out as a
 * QVariant. connectionHandle() throws when there is no usable handle, while statementHandle()
 * gives a null handle that its callers turn into an empty answer. Handles taken from Qt stay Qt's
 * and are not freed here; Statement and Environment own the ones allocated here. Text passes as
 * UTF-16 in SQLWCHAR buffers, whose lengths ODBC counts in bytes in some calls and in characters
 * in others.
 */
#include "core/db/OdbcCatalog.h"

#include "core/Exceptions.h"
#include "core/db/ConnectionString.h"
#include "core/text/AnsiCodePage.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVariant>
#include <algorithm>
#include <map>
#include <odbcinst.h>
#include <optional>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

namespace core {

namespace {

// The text buffers are reinterpreted, not converted, so a build where SQLWCHAR has four bytes must
// stop here instead of giving garbled names.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's SQLWCHAR is UTF-16");

// The length counts UTF-16 units; a caller that gets a byte count from ODBC has to divide it
// first.
QString fromWide(const SQLWCHAR* text, qsizetype length) {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), length);
}

SQLHDBC connectionHandle(const QSqlDatabase& db) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The size has to match before the cast below reads the QVariant's storage as a handle.
    if (!db.isOpen() || !handle.isValid() || handle.metaType().sizeOf() != sizeof(SQLHANDLE))
        throw EDatabaseError(
            QStringLiteral("The ODBC connection %1 is not open").arg(db.connectionName()));
    return *static_cast<const SQLHDBC*>(handle.constData());
}

QString info(const QSqlDatabase& db, SQLUSMALLINT which) {
    SQLWCHAR buffer[256] = {};
    SQLSMALLINT length = 0;
    // SQLGetInfoW() takes the buffer size and gives the length in bytes, hence sizeof here and the
    // division below: "SQLite" comes back as 12 and becomes 6 characters.
    const SQLRETURN rc = SQLGetInfoW(connectionHandle(db), which, buffer, sizeof buffer, &length);
    if (!SQL_SUCCEEDED(rc))
        return {};
    return fromWide(buffer, length / qsizetype(sizeof(SQLWCHAR)));
}

// An entry of odbc.ini or odbcinst.ini (null entry: the section's key names,
// each ended by a NUL); empty when absent.
QByteArray profileText(const QString& section, const char* entry, const char* file) {
    QByteArray buffer(8192, '\0');
    const int length = SQLGetPrivateProfileString(section.toUtf8().constData(), entry, "",
                                                  buffer.data(), int(buffer.size()), file);
    // A negative return counts as an empty text. The cut also drops the unused NULs of the buffer,
    // which would otherwise become part of the value.
    buffer.truncate(std::clamp(length, 0, int(buffer.size())));
    return buffer;
}

QString profileValue(const QString& section, const char* entry, const char* file) {
    return QString::fromUtf8(profileText(section, entry, file));
}

// One statement handle, freed with its scope.
class Statement {
public:
    explicit Statement(SQLHDBC connection) {
        // If this throws, the destructor does not run, so a handle that was never given is not
        // freed.
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &handle_)))
            throw EDatabaseError(QStringLiteral("The ODBC driver refused a statement handle"));
    }
    ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, handle_); }
    // A copy would free the same handle a second time.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    SQLHSTMT handle() const { return handle_; }

    // Reads the first diagnostic record of the handle. ODBC discards the records at the next
    // ordinary call on the handle, so ask right after the call that failed.
    QString diagnostics() const {
        SQLWCHAR state[6] = {};
        SQLWCHAR message[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        // This call counts in characters, not bytes: the size is std::size and the length goes to
        // fromWide() undivided.
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(SQL_HANDLE_STMT, handle_, 1, state, &native, message,
                                          SQLSMALLINT(std::size(message)), &length)))
            return QStringLiteral("no diagnostics");
        return fromWide(message, length);
    }

private:
    SQLHSTMT handle_ = SQL_NULL_HSTMT;
};

// An ODBC environment handle, freed with its scope.
class Environment {
public:
    Environment() {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle_)))
            throw EDatabaseError(QStringLiteral("The ODBC driver manager cannot be used"));
        // The version has to be declared before the environment is used; without it the driver
        // manager answers the calls that follow with a sequence error. The number itself travels
        // in the pointer argument.
        SQLSetEnvAttr(handle_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                      0);
    }
    ~Environment() { SQLFreeHandle(SQL_HANDLE_ENV, handle_); }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    SQLHENV handle() const { return handle_; }

private:
    SQLHENV handle_ = SQL_NULL_HENV;
};

// The ODBC statement handle under a QODBC query; none for another driver.
SQLHSTMT statementHandle(const QSqlQuery& query) {
    // The handle remains the query's own: it must not be freed here, nor kept longer than the
    // query's result.
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    if (!handle.isValid() || handle.metaType().sizeOf() != sizeof(SQLHANDLE))
        return SQL_NULL_HSTMT;
    return *static_cast<const SQLHSTMT*>(handle.constData());
}

// The whole value of a column of the current row as the driver's bytes; none
// when it is NULL or cannot be read.
std::optional<QByteArray> columnBytes(SQLHSTMT statement, int column) {
    QByteArray bytes;
    char piece[4096];
    for (;;) {
        // ODBC counts columns from 1, Qt from 0. A long value comes in pieces, each call going on
        // where the last one stopped; SQL_SUCCESS_WITH_INFO announces more, SQL_SUCCESS marks the
        // last piece.
        SQLLEN length = 0;
        const SQLRETURN rc = SQLGetData(statement, SQLUSMALLINT(column + 1), SQL_C_BINARY, piece,
                                        sizeof piece, &length);
        if (rc == SQL_NO_DATA)
            return bytes;
        if (!SQL_SUCCEEDED(rc) || length == SQL_NULL_DATA)
            return std::nullopt;
        // The length tells what was left before this call, not what was copied. A value of 5000
        // bytes first gives 5000 with a full piece of 4096, then 904 with SQL_SUCCESS. Binary
        // pieces carry no terminating NUL, so a full piece is all data.
        const bool cut = length == SQL_NO_TOTAL || length > SQLLEN(sizeof piece);
        bytes.append(piece, cut ? qsizetype(sizeof piece) : qsizetype(length));
        if (rc == SQL_SUCCESS)
            return bytes;
    }
}

} // namespace

QStringList registeredOdbcDrivers() {
    Environment environment;
    QStringList names;
    SQLWCHAR name[512];
    SQLWCHAR attributes[2048];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    // The position in the list is kept in the environment handle, which therefore has to outlive
    // the loop. The end of the list and an error both end the loop, with the names read so far as
    // the result.
    while (SQL_SUCCEEDED(SQLDriversW(environment.handle(), direction, name,
                                     SQLSMALLINT(std::size(name)), &nameLength, attributes,
                                     SQLSMALLINT(std::size(attributes)), &attributesLength))) {
        names.append(fromWide(name, nameLength));
        direction = SQL_FETCH_NEXT;
    }
    return names;
}

OdbcDriver odbcDriverOf(const ConnectionString& odbc) {
    QString driver = odbc.value(u"Driver").trimmed();
    if (driver.isEmpty() && odbc.contains(u"DSN"))
        driver = profileValue(odbc.value(u"DSN").trimmed(), "Driver", "odbc.ini").trimmed();
    if (driver.isEmpty())
        return OdbcDriver::Other;
    // A value with a slash is taken as the library's path; any other is a section of odbcinst.ini
    // whose Driver entry holds the path. An unregistered name gives an empty path, matches no
    // prefix below and ends as Other.
    const QString library =
        driver.contains(u'/') ? driver : profileValue(driver, "Driver", "odbcinst.ini");
    const QString file = QFileInfo(library).fileName();
    static const std::pair<const char16_t*, OdbcDriver> libraries[] = {
        {u"libmaodbc", OdbcDriver::MariaDb},  {u"psqlodbc", OdbcDriver::PostgreSql},
        {u"libtdsodbc", OdbcDriver::FreeTds}, {u"libsqlite3odbc", OdbcDriver::Sqlite},
        {u"libsqora", OdbcDriver::Oracle},
    };
    for (const auto& [prefix, kind] : libraries) {
        // Comparing only the start of the file name lets suffixes vary: both psqlodbcw.so and
        // psqlodbca.so count as PostgreSql.
        if (file.startsWith(QStringView(prefix), Qt::CaseInsensitive))
            return kind;
    }
    return OdbcDriver::Other;
}

QStringList odbcDataSourceKeys(const QString& dataSource) {
    QStringList keys;
    if (dataSource.isEmpty())
        return keys;
    // The names arrive as one block: "Driver\0Server\0" splits into "Driver", "Server" and an
    // empty last piece, which the check below drops.
    for (const QByteArray& key : profileText(dataSource, nullptr, "odbc.ini").split('\0')) {
        if (!key.isEmpty())
            keys.append(QString::fromUtf8(key));
    }
    return keys;
}

QString odbcDataSourceValue(const QString& dataSource, const QString& key) {
    return profileValue(dataSource, key.toUtf8().constData(), "odbc.ini");
}

// Empty when the driver does not answer; a connection that is not open raises EDatabaseError in
// connectionHandle().
QString odbcDbmsName(const QSqlDatabase& db) {
    return info(db, SQL_DBMS_NAME);
}

QStringList odbcPrimaryKey(const QSqlDatabase& db, const QString& schema, const QString& table) {
    Statement statement(connectionHandle(db));
    // Named copies, because the call below gets pointers into them and ODBC's prototypes want
    // writable text.
    std::u16string schemaText = schema.toStdU16String();
    std::u16string tableText = table.toStdU16String();
    auto wide = [](std::u16string& text) { return reinterpret_cast<SQLWCHAR*>(text.data()); };
    // An empty schema goes as a null pointer, meaning that none is given. SQL_NTS lets the driver
    // find the end of the text by itself, which works because std::u16string keeps a NUL behind
    // its last character.
    const SQLRETURN rc = SQLPrimaryKeysW(statement.handle(), nullptr, 0,
                                         schema.isEmpty() ? nullptr : wide(schemaText),
                                         schema.isEmpty() ? 0 : SQL_NTS, wide(tableText), SQL_NTS);
    if (!SQL_SUCCEEDED(rc))
        throw EDatabaseError(QStringLiteral("The ODBC driver cannot tell the primary key of %1: %2")
                                 .arg(table, statement.diagnostics()));
    // Sorted by the position in the key, so the result has key order in whatever order the rows
    // arrive.
    std::map<int, QString> columns;
    while (SQL_SUCCEEDED(SQLFetch(statement.handle()))) {
        SQLWCHAR column[256] = {};
        SQLLEN columnLength = 0;
        SQLSMALLINT sequence = 0;
        SQLLEN sequenceLength = 0;
        // Columns 4 and 5 of this result are COLUMN_NAME and KEY_SEQ. They are read in ascending
        // order, since ODBC drivers need not support going back to an earlier column.
        SQLGetData(statement.handle(), 4, SQL_C_WCHAR, column, sizeof column, &columnLength);
        SQLGetData(statement.handle(), 5, SQL_C_SSHORT, &sequence, 0, &sequenceLength);
        // A NULL name gives a negative length, and a failed read leaves it at 0; such a row is
        // skipped. The length is in bytes: "id" gives 4, thus 2 characters.
        if (columnLength > 0)
            columns[sequence] = fromWide(column, columnLength / qsizetype(sizeof(SQLWCHAR)));
    }
    QStringList key;
    for (const auto& [sequence, name] : columns)
        key.append(name);
    return key;
}

QString odbcStatementState(const QSqlQuery& query) {
    const SQLHSTMT statement = statementHandle(query);
    if (statement == SQL_NULL_HSTMT)
        return {};
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // Only the state is wanted, so the message buffer is null with size 0; a warning about the
    // message left out still passes SQL_SUCCEEDED. A SQLSTATE has five characters and a closing
    // NUL, so the state needs no length.
    if (!SQL_SUCCEEDED(
            SQLGetDiagRecW(SQL_HANDLE_STMT, statement, 1, state, &native, nullptr, 0, &length)))
        return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(state));
}

void setOdbcQueryTimeout(const QSqlDatabase& db, std::chrono::seconds timeout) {
    // The number of seconds travels in the pointer argument itself, and 0 means no limit in ODBC.
    // The return code is ignored on purpose of tolerance, but a connection that is not open still
    // throws.
    SQLSetConnectAttrW(connectionHandle(db), SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout.count())), 0);
}

void setOdbcReadCommitted(const QSqlDatabase& db) {
    const SQLHDBC connection = connectionHandle(db);
    // A refusal throws here, because the caller would otherwise work at another isolation level
    // unawares. ODBC wants the level set while no transaction is open on the connection.
    if (!SQL_SUCCEEDED(SQLSetConnectAttrW(connection, SQL_ATTR_TXN_ISOLATION,
                                          reinterpret_cast<SQLPOINTER>(SQL_TXN_READ_COMMITTED), 0)))
        throw EDatabaseError(
            QStringLiteral("The ODBC driver refused the read committed isolation"));
}

void fetchPostgreSqlRowsOnDemand(const QSqlDatabase& db) {
    // psqlODBC's own connection attribute SQL_ATTR_PGOPT_USE_DECLAREFETCH.
    constexpr SQLINTEGER useDeclareFetch = 65539;
    // The attribute number belongs to psqlODBC alone, so the driver is checked first.
    // SQL_DRIVER_NAME gives the library's file name, such as psqlodbcw.so, hence the comparison by
    // prefix.
    if (!info(db, SQL_DRIVER_NAME).startsWith(u"psqlodbc", Qt::CaseInsensitive))
        return;
    SQLSetConnectAttrW(connectionHandle(db), useDeclareFetch, reinterpret_cast<SQLPOINTER>(1), 0);
}

QHash<int, QString> odbcTextsHoldingNul(const QSqlQuery& query, const QSqlRecord& record) {
    const SQLHSTMT statement = statementHandle(query);
    if (statement == SQL_NULL_HSTMT)
        return {};
    QHash<int, QString> texts;
    for (int i = 0; i < record.count(); ++i) {
        if (record.field(i).metaType().id() != QMetaType::QString)
            continue;
        // A NULL or unreadable column is passed over like a text without a NUL. An entry thus
        // exists only where QODBC's value has to be replaced, and an empty hash means that the row
        // can stay as it is.
        if (const std::optional<QByteArray> bytes = columnBytes(statement, i);
            bytes && bytes->contains('\0'))
            texts.insert(i, textFromBytes(*bytes));
    }
    return texts;
}

} // namespace core
