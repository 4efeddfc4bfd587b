#include "core/db/DatabaseSession.h"

#include "core/Exceptions.h"
#include "core/db/ConnectionString.h"
#include "core/db/DatabaseStop.h"
#include "core/db/DatabaseTimeouts.h"
#include "core/db/EmbeddedDatabase.h"
#include "core/db/OdbcCatalog.h"

#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <atomic>
#include <mutex>

namespace core {

namespace {

QString uniqueConnectionName() {
    static std::atomic<quint64> counter{0};
    return QStringLiteral("relay-session-%1").arg(++counter);
}

DatabaseSession::Family familyOfDbms(const QString& dbms) {
    using Family = DatabaseSession::Family;
    if (dbms.contains(u"SQLite", Qt::CaseInsensitive))
        return Family::Sqlite;
    if (dbms.contains(u"MariaDB", Qt::CaseInsensitive) ||
        dbms.contains(u"MySQL", Qt::CaseInsensitive))
        return Family::MySql;
    if (dbms.contains(u"PostgreSQL", Qt::CaseInsensitive))
        return Family::PostgreSql;
    if (dbms.contains(u"SQL Server", Qt::CaseInsensitive))
        return Family::SqlServer;
    if (dbms.contains(u"Oracle", Qt::CaseInsensitive))
        return Family::Oracle;
    return Family::Other;
}

// QODBC puts "FILEDSN=" in front of its database name when the name contains
// ".dsn", else passes it unchanged when it contains "DRIVER=" or "SERVER=",
// else puts "DSN=" in front. A string that needs the prefix is handed over
// with that key's value first and the key itself left out.
QString qodbcDatabaseName(const QString& odbcText) {
    const bool fileDsn = odbcText.contains(u".dsn", Qt::CaseInsensitive);
    if (!fileDsn && (odbcText.contains(u"DRIVER=", Qt::CaseInsensitive) ||
                     odbcText.contains(u"SERVER=", Qt::CaseInsensitive)))
        return odbcText;
    const QString key = fileDsn ? QStringLiteral("FILEDSN") : QStringLiteral("DSN");
    ConnectionString rest = ConnectionString::parse(odbcText, ConnectionString::Syntax::Odbc);
    if (!rest.contains(key))
        throw EDatabaseError(
            fileDsn ? QStringLiteral("The ODBC connection string \"%1\" cannot be used: Qt's ODBC "
                                     "driver takes any text with \".dsn\" in it for a file DSN")
                          .arg(rest.toMaskedText())
                    : QStringLiteral("The ODBC connection string \"%1\" names no driver and no "
                                     "data source")
                          .arg(rest.toMaskedText()));
    const QString source = rest.value(key);
    rest.remove(key);
    return rest.pairs().isEmpty() ? odbcValueText(source)
                                  : odbcValueText(source) + u';' + rest.toOdbcText();
}

// What the operator wrote: the keys of the ODBC string and of the section of
// odbc.ini of the data source it names, and their values (the string's
// count where both have a key, as the drivers read them).
class OperatorKeys {
public:
    explicit OperatorKeys(const ConnectionString& given)
        : given_(given)
        , dataSource_(given.value(u"DSN").trimmed())
        , dataSourceKeys_(odbcDataSourceKeys(dataSource_)) {}

    bool has(QStringView key) const {
        return given_.contains(key) || dataSourceKeys_.contains(key, Qt::CaseInsensitive);
    }

    std::optional<QString> value(QStringView key) const {
        if (given_.contains(key))
            return given_.value(key);
        for (const QString& sourceKey : dataSourceKeys_) {
            if (sourceKey.compare(key, Qt::CaseInsensitive) == 0)
                return odbcDataSourceValue(dataSource_, sourceKey);
        }
        return std::nullopt;
    }

private:
    const ConnectionString& given_;
    QString dataSource_;
    QStringList dataSourceKeys_;
};

// The keys the layer gives a driver besides its time-outs.
QList<std::pair<QString, QString>> driverKeys(OdbcDriver driver) {
    if (driver != OdbcDriver::Sqlite)
        return {};
    // The SQLite ODBC driver reports INTEGER columns as 32-bit and cuts
    // larger values short unless told otherwise (BigInt); a cut key would
    // change another row. And it runs a select to its end, holding every
    // row in memory, before it gives the first, unless it steps through the
    // result (StepAPI); only the first row is ever read here.
    return {{QStringLiteral("BigInt"), QStringLiteral("1")},
            {QStringLiteral("StepAPI"), QStringLiteral("1")}};
}

// The session's row limit for first-row reads (see limitSelectedRows).
const Setting oneRowLimit{QStringLiteral("sql_select_limit"), QStringLiteral("1")};

// The operator's ODBC string with the layer's bounds and keys in it.
struct BoundedOdbcString {
    QString text;
    QString afterConnect;       // a statement to run once connected; empty: none
    bool startsLimited = false; // the session reads first rows only from its start
    QList<DatabaseSession::Bound> bounds;
};

// Keys that hold one bound, and the driver's keys, are added where the
// operator has none. Into a key that carries several settings the layer's
// are merged, but for those that the operator's value sets itself: for SQL,
// every variable that any of the operator's keys names. MariaDB's INITSTMT
// is one statement: the layer's lock waits and the row limit for first-row
// reads go into its SET there, so that a connection sends no statement of
// its own for them; where the operator wrote an INITSTMT, what it leaves
// alone is set by a statement of its own right after connecting.
BoundedOdbcString boundedOdbcString(const QString& odbcText, const ConnectionString& given,
                                    const OperatorKeys& operators,
                                    const OdbcTimeoutSettings& settings,
                                    const QList<std::pair<QString, QString>>& extraKeys) {
    BoundedOdbcString bounded;
    ConnectionString additions(ConnectionString::Syntax::Odbc);
    for (const auto& [key, value] : settings.keys) {
        const std::optional<QString> theirs = operators.value(key);
        bounded.bounds.append({key, theirs.value_or(value), theirs.has_value(), false});
        if (!theirs)
            additions.set(key, value);
    }
    for (const auto& [key, value] : extraKeys) {
        if (!operators.has(key))
            additions.set(key, value);
    }
    // Every text of the operator's that can set a session variable: its
    // statements, and libpq's options ("options='-c statement_timeout=5000'").
    QString operatorsSql;
    for (const OdbcTimeoutSettings::SettingsKey& list : settings.settingsKeys)
        operatorsSql += operators.value(list.key).value_or(QString()) + u'\n';
    ConnectionString merged = given;
    bool rewritten = false;
    for (const OdbcTimeoutSettings::SettingsKey& list : settings.settingsKeys) {
        const std::optional<QString> theirs = operators.value(list.key);
        const bool libpq = list.syntax == SettingsSyntax::LibpqOptions;
        QList<Setting> ours = settingsLeftAlone(list.syntax, list.settings,
                                                libpq ? theirs.value_or(QString()) : operatorsSql);
        const QList<Setting> theirOptions =
            libpq ? libpqOptions(theirs.value_or(QString())) : QList<Setting>();
        for (const Setting& setting : list.settings) {
            const bool left = std::ranges::any_of(
                ours, [&](const Setting& mine) { return mine.name == setting.name; });
            // A session variable the operator sets is read back from the server.
            QString value = left ? setting.value : QString();
            for (const Setting& option : theirOptions) {
                if (option.name.compare(setting.name, Qt::CaseInsensitive) == 0)
                    value = option.value;
            }
            bounded.bounds.append({setting.name, value, !left, !libpq});
        }
        if (list.key == u"INITSTMT" &&
            !settingsLeftAlone(list.syntax, {oneRowLimit}, operatorsSql).isEmpty()) {
            ours.append(oneRowLimit);
            bounded.startsLimited = true;
        }
        if (ours.isEmpty())
            continue;
        const QString text = settingsText(list.syntax, ours);
        if (!theirs) {
            additions.set(list.key, text);
        } else if (list.key == u"INITSTMT") {
            bounded.afterConnect = text;
        } else {
            QString own = theirs->trimmed();
            while (!libpq && own.endsWith(u';'))
                own.chop(1);
            merged.set(list.key, own.isEmpty() ? text : own + (libpq ? u' ' : u';') + text);
            rewritten = true;
        }
    }
    const QString base = rewritten ? merged.toOdbcText() : odbcText;
    bounded.text = additions.pairs().isEmpty() ? base : base + u';' + additions.toOdbcText();
    return bounded;
}

// How the layer connects through QODBC with one operator's ODBC string.
struct OdbcConnectPlan {
    DatabaseTimeouts timeouts;
    // The string's bounds, and after them those of the connection's attributes.
    BoundedOdbcString odbc;
    QString databaseName; // QODBC's, of odbc.text
    QString connectOptions;
    bool queryTimeout = false;  // SQL_ATTR_QUERY_TIMEOUT to be set once connected
    bool fetchOnDemand = false; // the operator leaves psqlODBC's UseDeclareFetch to the layer
};

OdbcConnectPlan makeOdbcConnectPlan(const QString& odbcText, const DatabaseTimeouts& timeouts) {
    const ConnectionString given =
        ConnectionString::parse(odbcText, ConnectionString::Syntax::Odbc);
    const OperatorKeys operators(given);
    const OdbcDriver driver = odbcDriverOf(given);
    const OdbcTimeoutSettings settings = odbcTimeoutSettings(driver, timeouts);
    OdbcConnectPlan plan;
    plan.timeouts = timeouts;
    plan.odbc = boundedOdbcString(odbcText, given, operators, settings, driverKeys(driver));
    plan.databaseName = qodbcDatabaseName(plan.odbc.text);
    plan.queryTimeout = settings.queryTimeout;
    plan.fetchOnDemand = !operators.has(u"UseDeclareFetch");
    if (settings.loginTimeout) {
        plan.connectOptions =
            QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(timeouts.connect.count());
        plan.odbc.bounds.append({QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT"),
                                 QString::number(timeouts.connect.count()), false, false});
    }
    if (settings.queryTimeout)
        plan.odbc.bounds.append({QStringLiteral("SQL_ATTR_QUERY_TIMEOUT"),
                                 QString::number(timeouts.statement.count()), false, false});
    return plan;
}

// The plan for a string, worked out once per process: it reads odbcinst.ini
// and odbc.ini and parses the string, which a connection per cycle would
// otherwise repeat every cycle. Known by the string, the bounds and the
// ODBC files in use; a data source's section edited while the program runs
// keeps what was read of it at first (the driver still reads the section
// itself at every connect).
OdbcConnectPlan odbcConnectPlan(const QString& odbcText) {
    static std::mutex mutex;
    static QHash<QString, OdbcConnectPlan> plans;
    const DatabaseTimeouts timeouts = databaseTimeouts();
    const QString key = QStringList{odbcText,
                                    QString::number(timeouts.connect.count()),
                                    QString::number(timeouts.statement.count()),
                                    QString::number(timeouts.lockWait.count()),
                                    qEnvironmentVariable("ODBCINI"),
                                    qEnvironmentVariable("ODBCSYSINI")}
                            .join(u'\n');
    {
        const std::lock_guard lock(mutex);
        if (const auto known = plans.constFind(key); known != plans.constEnd())
            return *known;
    }
    const OdbcConnectPlan plan = makeOdbcConnectPlan(odbcText, timeouts);
    const std::lock_guard lock(mutex);
    plans.insert(key, plan);
    return plan;
}

QString dateTimeBindText(const QDateTime& value) {
    return value.toString(value.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                              : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

DatabaseSession::DatabaseSession(const QString& driver, QString description)
    : name_(uniqueConnectionName())
    , description_(std::move(description))
    , db_(QSqlDatabase::addDatabase(driver, name_)) {
    if (!db_.isValid()) {
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        throw EDatabaseError(QStringLiteral("The Qt SQL driver %1 is not installed (needed for %2)")
                                 .arg(driver, description_));
    }
}

DatabaseSession::~DatabaseSession() {
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

std::unique_ptr<DatabaseSession> DatabaseSession::open(const DatabaseTarget& target,
                                                       Isolation isolation) {
    if (target.kind == DatabaseTarget::Kind::EmbeddedFile) {
        std::unique_ptr<DatabaseSession> session(
            new DatabaseSession(QStringLiteral("QSQLITE"), target.description));
        openEmbeddedDatabase(session->db_, target.filePath);
        session->family_ = Family::Sqlite;
        session->database_ = target.filePath;
        session->bounds_.append({QStringLiteral("QSQLITE_BUSY_TIMEOUT"),
                                 QString::number(sqliteBusyTimeout(databaseTimeouts()).count()),
                                 false, false});
        return session;
    }
    std::unique_ptr<DatabaseSession> session(
        new DatabaseSession(QStringLiteral("QODBC"), target.description));
    const OdbcConnectPlan plan = odbcConnectPlan(target.odbcText);
    session->bounds_ = plan.odbc.bounds;
    session->db_.setDatabaseName(plan.databaseName);
    session->database_ = plan.databaseName;
    session->db_.setConnectOptions(plan.connectOptions);
    session->connect();
    session->family_ = familyOfDbms(odbcDbmsName(session->db_));
    if (!plan.odbc.afterConnect.isEmpty())
        session->execute(plan.odbc.afterConnect, {});
    session->selectedRowLimit_ =
        plan.odbc.startsLimited && session->family_ == Family::MySql ? 1 : 0;
    if (isolation == Isolation::ReadCommitted && session->family_ == Family::MySql)
        setOdbcReadCommitted(session->db_);
    if (plan.queryTimeout)
        setOdbcQueryTimeout(session->db_, plan.timeouts.statement);
    if (session->family_ == Family::PostgreSql && plan.fetchOnDemand) {
        // psqlODBC fetches a whole result before giving the first row; a
        // long queue would be read whole on every tick to use only its first
        // row.
        fetchPostgreSqlRowsOnDemand(session->db_);
    }
    session->reopen_ = [target] { return open(target); };
    return session;
}

std::unique_ptr<DatabaseSession> DatabaseSession::openMySql(const MySqlLogin& login,
                                                            const QString& description) {
    std::unique_ptr<DatabaseSession> session(
        new DatabaseSession(QStringLiteral("QMYSQL"), description));
    QSqlDatabase& db = session->db_;
    db.setHostName(login.host);
    if (login.port > 0)
        db.setPort(login.port);
    db.setUserName(login.user);
    db.setPassword(login.password);
    db.setDatabaseName(login.database);
    session->database_ = QStringList{login.host, QString::number(login.port), login.unixSocket,
                                     login.user, login.database}
                             .join(u'\n');
    const DatabaseTimeouts timeouts = databaseTimeouts();
    // Matched rather than changed rows, as every other database counts them.
    QString options = QStringLiteral("CLIENT_FOUND_ROWS=1;") + mySqlTimeoutOptions(timeouts);
    if (!login.unixSocket.isEmpty())
        options += QStringLiteral(";UNIX_SOCKET=") + login.unixSocket;
    db.setConnectOptions(options);
    for (const auto& [name, value] : mySqlTimeoutSettings(timeouts))
        session->bounds_.append({name, value, false, false});
    session->connect();
    session->family_ = Family::MySql;
    QList<Setting> sessionSettings = mariaDbLockWaits(timeouts);
    for (const Setting& setting : std::as_const(sessionSettings))
        session->bounds_.append({setting.name, setting.value, false, true});
    session->execute(settingsText(SettingsSyntax::MariaDbSet, sessionSettings << oneRowLimit), {});
    session->selectedRowLimit_ = 1;
    session->reopen_ = [login, description] { return openMySql(login, description); };
    return session;
}

void DatabaseSession::connect() {
    const DatabaseCallUnderWay call(QStringLiteral("connecting to %1").arg(description_));
    if (!db_.open())
        throw EDatabaseError(
            QStringLiteral("Cannot connect to %1: %2").arg(description_, db_.lastError().text()));
}

void DatabaseSession::fail(const QString& what, const QSqlError& error) const {
    throw EDatabaseError(
        QStringLiteral("%1 failed on %2: %3").arg(what, description_, error.text()));
}

void DatabaseSession::failExecution(const QString& what, const QSqlQuery& query) const {
    if (refusedValue(query))
        throw EDatabaseValueError(QStringLiteral("%1 failed on %2, which refused a value: %3")
                                      .arg(what, description_, query.lastError().text()));
    if (const std::optional<EDatabaseLockConflict::Kind> conflict = lockConflict(query))
        throw EDatabaseLockConflict(
            QStringLiteral("%1 failed on %2 over another session's lock: %3")
                .arg(what, description_, query.lastError().text()),
            *conflict);
    fail(what, query.lastError());
}

// MariaDB and MySQL name the value they refuse in strict mode by their error
// number (through QMYSQL and their ODBC driver alike): data too long for the
// column (1406), a string its character set cannot hold or a text that is no
// number (1366), out of range (1264), truncated (1265). Through other ODBC
// drivers it is the SQLSTATE class 22, data exception.
bool DatabaseSession::refusedValue(const QSqlQuery& query) const {
    if (family_ == Family::MySql) {
        static const QStringList refusals{QStringLiteral("1264"), QStringLiteral("1265"),
                                          QStringLiteral("1366"), QStringLiteral("1406")};
        return refusals.contains(query.lastError().nativeErrorCode());
    }
    return db_.driverName() == u"QODBC" && odbcStatementState(query).startsWith(u"22");
}

// Each database names a lost lock by its own error number, the same through
// its Qt SQL driver and its ODBC driver; psqlODBC passes the server's
// SQLSTATE instead, and SQLSTATE 40001 (serialization failure) is the
// standard name of a lost transaction that any ODBC driver may give:
// - MariaDB and MySQL: lock wait time-out (1205), deadlock (1213), which is
//   also how a Galera node reports a certification conflict;
// - PostgreSQL: lock_timeout (55P03), deadlock (40P01);
// - SQLite: the file busy or locked (5, 6) once the busy time-out is over;
// - SQL Server: lock request time-out (1222), deadlock victim (1205), from
//   the server's documented numbers (no server here to run them against).
std::optional<EDatabaseLockConflict::Kind>
DatabaseSession::lockConflict(const QSqlQuery& query) const {
    using Kind = EDatabaseLockConflict::Kind;
    const QString native = query.lastError().nativeErrorCode();
    const QString state = db_.driverName() == u"QODBC" ? odbcStatementState(query) : QString();
    switch (family_) {
    case Family::MySql:
        if (native == u"1205")
            return Kind::WaitRanOut;
        if (native == u"1213")
            return Kind::Lost;
        break;
    case Family::PostgreSql:
        if (state == u"55P03")
            return Kind::WaitRanOut;
        if (state == u"40P01")
            return Kind::Lost;
        break;
    case Family::Sqlite:
        if (native == u"5" || native == u"6")
            return Kind::WaitRanOut;
        break;
    case Family::SqlServer:
        if (native == u"1222")
            return Kind::WaitRanOut;
        if (native == u"1205")
            return Kind::Lost;
        break;
    case Family::Oracle:
    case Family::Other:
        break;
    }
    if (state == u"40001")
        return Kind::Lost;
    return std::nullopt;
}

// Values as the drivers must receive them:
// - a text is a text even when empty: Qt SQL would bind a null QString as NULL;
// - QODBC 6.4 binds a text's length with its terminating NUL, which the
//   MariaDB driver stores as part of the value; UTF-8 bytes are bound with
//   their exact length instead, and MariaDB stores them as the same text;
// - SQLite keeps dates as text, and a bound QDateTime would be stored in a
//   form that does not compare equal to "yyyy-MM-dd HH:mm:ss".
QVariant DatabaseSession::bindable(const QVariant& value) const {
    if (value.isNull())
        return value;
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QString text = value.toString();
        if (family_ == Family::MySql && db_.driverName() == u"QODBC") {
            const QByteArray bytes = text.toUtf8();
            return bytes.isNull() ? QByteArray("", 0) : bytes;
        }
        return text.isNull() ? QVariant(QStringLiteral("")) : value;
    }
    case QMetaType::QDateTime:
        return family_ == Family::Sqlite ? QVariant(dateTimeBindText(value.toDateTime())) : value;
    case QMetaType::QDate:
        return family_ == Family::Sqlite
                   ? QVariant(value.toDate().toString(QStringLiteral("yyyy-MM-dd")))
                   : value;
    default:
        return value;
    }
}

void DatabaseSession::run(QSqlQuery& query, const QString& statement, const QVariantList& values,
                          std::function<void()> cancel) {
    const QString what = QStringLiteral("The statement \"%1\"").arg(statement.trimmed());
    const DatabaseCallUnderWay call(
        QStringLiteral("the statement \"%1\" on %2").arg(statement.trimmed(), description_),
        std::move(cancel));
    if (values.isEmpty()) {
        if (!query.exec(statement))
            failExecution(what, query);
        return;
    }
    if (!query.prepare(statement))
        fail(what, query.lastError());
    for (const QVariant& value : values)
        query.addBindValue(bindable(value));
    if (!query.exec())
        failExecution(what, query);
}

void DatabaseSession::runSelect(QSqlQuery& query, const QString& statement,
                                const QVariantList& values) {
    query.setForwardOnly(true);
    run(query, statement, values);
    if (!query.isSelect())
        throw EDatabaseError(
            QStringLiteral("The statement \"%1\" gives no rows").arg(statement.trimmed()));
}

DatabaseSession::FirstRow DatabaseSession::selectFirstRow(const QString& statement,
                                                          const QVariantList& values) {
    limitSelectedRows(1);
    QSqlQuery query(db_);
    runSelect(query, statement, values);
    FirstRow result;
    const QSqlRecord record = query.record();
    result.hasRow = query.next();
    if (!result.hasRow && query.lastError().isValid())
        fail(QStringLiteral("Reading the result of \"%1\"").arg(statement.trimmed()),
             query.lastError());
    if (result.hasRow) {
        result.fields = currentRow(query, record);
    } else {
        for (int i = 0; i < record.count(); ++i)
            result.fields.append(Field(record.fieldName(i), QVariant(), record.field(i).length()));
    }
    query.finish();
    return result;
}

DatabaseSession::LeadingRows DatabaseSession::selectLeadingRows(const QString& statement,
                                                                const QVariantList& values,
                                                                qsizetype count) {
    limitSelectedRows(std::max<qsizetype>(count, 1));
    QSqlQuery query(db_);
    runSelect(query, statement, values);
    LeadingRows result;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i)
        result.columns.append(Field(record.fieldName(i), QVariant(), record.field(i).length()));
    while (result.rows.size() < std::max<qsizetype>(count, 1) && query.next())
        result.rows.append(currentRow(query, record));
    if (query.lastError().isValid())
        fail(QStringLiteral("Reading the result of \"%1\"").arg(statement.trimmed()),
             query.lastError());
    query.finish();
    return result;
}

int DatabaseSession::execute(const QString& statement, const QVariantList& values) {
    std::function<void()> cancel = serverCancel();
    QSqlQuery query(db_);
    run(query, statement, values, std::move(cancel));
    return query.numRowsAffected();
}

std::function<void()> DatabaseSession::serverCancel() {
    if (!reopen_ || (family_ != Family::MySql && family_ != Family::PostgreSql))
        return {};
    const bool mySql = family_ == Family::MySql;
    if (!serverSessionId_) {
        serverSessionId_ = 0;
        try {
            const FirstRow row = selectFirstRow(mySql ? QStringLiteral("SELECT CONNECTION_ID()")
                                                      : QStringLiteral("SELECT pg_backend_pid()"),
                                                {});
            if (row.hasRow && row.fields.count() == 1)
                serverSessionId_ = row.fields.at(0).value().toLongLong();
        } catch (const Exception&) {
            // The statement that follows names what is wrong with the
            // connection; a stop gives that statement up.
        }
    }
    if (*serverSessionId_ <= 0)
        return {};
    return [reopen = reopen_, mySql, id = *serverSessionId_] {
        const std::unique_ptr<DatabaseSession> other = reopen();
        other->reopen_ = nullptr;
        if (mySql)
            other->execute(QStringLiteral("KILL QUERY %1").arg(id), {});
        else
            other->selectFirstRow(QStringLiteral("SELECT pg_cancel_backend(%1)").arg(id), {});
    };
}

FieldList DatabaseSession::currentRow(const QSqlQuery& query, const QSqlRecord& record) const {
    QVariantList values;
    for (int i = 0; i < record.count(); ++i)
        values.append(query.value(i));
    // The MariaDB ODBC driver would cut a text at a NUL inside it.
    if (family_ == Family::MySql && db_.driverName() == u"QODBC") {
        const QHash<int, QString> whole = odbcTextsHoldingNul(query, record);
        for (auto text = whole.cbegin(); text != whole.cend(); ++text)
            values[text.key()] = text.value();
    }
    FieldList row;
    for (int i = 0; i < record.count(); ++i)
        row.append(Field(record.fieldName(i), values.at(i), record.field(i).length()));
    return row;
}

QList<DatabaseSession::Column> DatabaseSession::resultColumns(const QString& statement) {
    QSqlQuery query(db_);
    runSelect(query, statement, {});
    const QSqlRecord record = query.record();
    QList<Column> columns;
    for (int i = 0; i < record.count(); ++i)
        columns.append({record.fieldName(i), record.field(i).metaType()});
    query.finish();
    return columns;
}

void DatabaseSession::forEachRow(const QString& statement, const QVariantList& values,
                                 const std::function<void(const FieldList& row)>& visit) {
    limitSelectedRows(0);
    QSqlQuery query(db_);
    runSelect(query, statement, values);
    const QSqlRecord record = query.record();
    while (query.next())
        visit(currentRow(query, record));
    if (query.lastError().isValid())
        fail(QStringLiteral("Reading the result of \"%1\"").arg(statement.trimmed()),
             query.lastError());
    query.finish();
}

QStringList DatabaseSession::primaryKey(const QString& schema, const QString& table) {
    // Once per process for each table of each database: the metadata takes
    // the server a query, and a gateway connects anew every cycle.
    static std::mutex mutex;
    static QHash<QString, QStringList> keys;
    const QString name = database_ + u'\n' + schema + u'.' + table;
    {
        const std::lock_guard lock(mutex);
        if (const auto known = keys.constFind(name); known != keys.constEnd())
            return *known;
    }
    const QStringList key = readPrimaryKey(schema, table);
    const std::lock_guard lock(mutex);
    keys.insert(name, key);
    return key;
}

QStringList DatabaseSession::readPrimaryKey(const QString& schema, const QString& table) {
    limitSelectedRows(0);
    if (db_.driverName() == u"QODBC") {
        // Unquoted names are folded by the database: try them as written,
        // then folded either way.
        QStringList candidates{table, table.toLower(), table.toUpper()};
        candidates.removeDuplicates();
        for (const QString& candidate : candidates) {
            const QStringList key = odbcPrimaryKey(db_, schema, candidate);
            if (!key.isEmpty())
                return key;
        }
        return {};
    }
    const QSqlIndex index = db_.primaryIndex(schema.isEmpty() ? table : schema + u'.' + table);
    QStringList key;
    for (int i = 0; i < index.count(); ++i)
        key.append(index.fieldName(i));
    return key;
}

void DatabaseSession::limitSelectedRows(qsizetype rows) {
    if (family_ != Family::MySql || selectedRowLimit_ == rows)
        return;
    if (rows == 0) {
        execute(QStringLiteral("SET SESSION sql_select_limit = DEFAULT"), {});
        selectedRowLimit_ = 0;
        return;
    }
    // A server that refuses the limit sends whole results, as without it.
    QSqlQuery query(db_);
    selectedRowLimit_ =
        query.exec(QStringLiteral("SET SESSION sql_select_limit = %1").arg(rows)) ? rows : 0;
}

QString DatabaseSession::quoteColumn(const QString& name) const {
    return db_.driver()->escapeIdentifier(name, QSqlDriver::FieldName);
}

void DatabaseSession::beginTransaction() {
    if (!db_.transaction())
        fail(QStringLiteral("Starting a transaction"), db_.lastError());
}

void DatabaseSession::commit() {
    if (!db_.commit())
        fail(QStringLiteral("Committing a transaction"), db_.lastError());
}

void DatabaseSession::rollback() {
    db_.rollback();
}

QList<DatabaseSession::Bound> DatabaseSession::boundsInForce() {
    QList<Bound> bounds = bounds_;
    for (Bound& bound : bounds) {
        if (!bound.sessionVariable)
            continue;
        // The names are the layer's own, never the operator's text.
        const QString statement =
            family_ == Family::PostgreSql
                ? QStringLiteral("SELECT current_setting('%1')").arg(bound.name)
                : QStringLiteral("SELECT @@session.%1").arg(bound.name);
        const FirstRow row = selectFirstRow(statement, {});
        bound.value = row.hasRow ? row.fields.at(0).asString() : QString();
    }
    return bounds;
}

bool DatabaseSession::ping() {
    QSqlQuery query(db_);
    return query.exec(family_ == Family::Oracle ? QStringLiteral("SELECT 1 FROM DUAL")
                                                : QStringLiteral("SELECT 1")) &&
           query.next();
}

} // namespace core
