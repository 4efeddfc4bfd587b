/*
 * Gives database tests one face over several backends. Building a BackendDatabase makes either a
 * scratch SQLite file or a scratch server database, and its statement methods go to whichever
 * exists. LayerSession then asks that object how to reach the same database, by an ADO connection
 * string or by dbExpress settings, and runs statements through the matching layer. A test can
 * therefore prepare and check data on one path and exercise the layer on the other.
 */
#include "tests/unit/vcl/Backends.h"

#include <stdexcept>

namespace {

// Goes by SQL dialect, not driver: five backends share three files. RELAY_SCHEMA_DIR has to be a
// string literal macro, because it is joined to the file name at compile time.
QString schemaFile(Backend backend) {
    switch (backend) {
    case Backend::SqliteNative:
    case Backend::SqliteOdbc:
        return QStringLiteral(RELAY_SCHEMA_DIR "/sqlite.sql");
    case Backend::MariaDbOdbc:
    case Backend::MariaDbQmysql:
        return QStringLiteral(RELAY_SCHEMA_DIR "/mariadb.sql");
    case Backend::PostgreSqlOdbc:
        return QStringLiteral(RELAY_SCHEMA_DIR "/postgresql.sql");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new backend is not handled.
    return {};
}

} // namespace

const char* backendName(Backend backend) {
    switch (backend) {
    case Backend::SqliteNative:
        return "SqliteNative";
    case Backend::SqliteOdbc:
        return "SqliteOdbc";
    case Backend::MariaDbOdbc:
        return "MariaDbOdbc";
    case Backend::PostgreSqlOdbc:
        return "PostgreSqlOdbc";
    case Backend::MariaDbQmysql:
        return "MariaDbQmysql";
    }
    return "?";
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Backend;
// failure messages then show the backend's name.
void PrintTo(Backend backend, std::ostream* os) {
    *os << backendName(backend);
}

// Sets exactly one of file_ and server_ for each enumerator. The other methods rely on this: they
// test file_ alone and otherwise dereference server_.
BackendDatabase::BackendDatabase(Backend backend)
    : backend_(backend) {
    switch (backend) {
    case Backend::SqliteNative:
    case Backend::SqliteOdbc:
        file_ = std::make_unique<ScratchSqliteFile>();
        break;
    case Backend::MariaDbOdbc:
    case Backend::MariaDbQmysql:
        server_ = std::make_unique<ScratchDatabase>(ScratchDatabase::Server::MariaDb);
        break;
    case Backend::PostgreSqlOdbc:
        server_ = std::make_unique<ScratchDatabase>(ScratchDatabase::Server::PostgreSql);
        break;
    }
}

void BackendDatabase::exec(const QString& statement) {
    if (file_)
        file_->exec(statement);
    else
        server_->exec(statement);
}

QVariant BackendDatabase::scalar(const QString& statement) {
    return file_ ? file_->scalar(statement) : server_->scalar(statement);
}

QStringList BackendDatabase::rows(const QString& statement) {
    return file_ ? file_->rows(statement) : server_->rows(statement);
}

// Runs the dialect's statements one by one through exec, in the order ddlStatements returns them.
void BackendDatabase::createSendlist() {
    for (const QString& statement : ddlStatements(schemaFile(backend_)))
        exec(statement);
}

QString BackendDatabase::dateTimeType() const {
    // PostgreSQL has no DATETIME type; precision 0 keeps its timestamp to whole seconds, as a
    // plain DATETIME does in MariaDB.
    return backend_ == Backend::PostgreSqlOdbc ? QStringLiteral("timestamp(0)")
                                               : QStringLiteral("DATETIME");
}

QString BackendDatabase::adoConnectionString() const {
    switch (backend_) {
    case Backend::SqliteNative:
        return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;Persist Security "
                              "Info=False")
            .arg(file_->path());
    case Backend::SqliteOdbc:
        // The driver's string has semicolons of its own, so it is quoted to stay a single value of
        // Extended Properties.
        return QStringLiteral("Provider=MSDASQL.1;Extended Properties=\"Driver={SQLite3};"
                              "Database=%1\"")
            .arg(file_->path());
    case Backend::MariaDbOdbc:
        // The driver's own string, as a user writes it: no option to count
        // matched rows, so the layer must cope with changed-row counts.
        return QStringLiteral("Provider=MSDASQL.1;Extended Properties=\"%1\"")
            .arg(server_->odbcText());
    case Backend::PostgreSqlOdbc:
        // The first two calls fill %1 and %2. The last three values go in with one call, which
        // replaces in a single pass, so a user or password containing something like "%5" is not
        // expanded again.
        return QStringLiteral("Provider=PostgreSQL OLE DB Provider;Data Source=%1;Port=%2;"
                              "Location=%3;User ID=%4;Password=%5")
            .arg(server_->login().host)
            .arg(server_->login().port)
            .arg(server_->name(), server_->login().user, server_->login().password);
    case Backend::MariaDbQmysql:
        break;
    }
    throw std::logic_error("no ADO connection string for QMYSQL");
}

// Dereferences server_, so it must not be called for the SQLite backends; LayerSession calls it
// only when usesAdo() is false.
void BackendDatabase::configure(TSQLConnection& connection) const {
    connection.setConnectionName(QStringLiteral("MySQLConnection"));
    connection.setDriverName(QStringLiteral("MySQL"));
    connection.setGetDriverFunc(QStringLiteral("getSQLDriverMYSQL"));
    connection.setLoginPrompt(false);
    // A reference to the connection's own list: the values set below take effect on the connection
    // without being handed back.
    NameValueList& params = connection.params();
    params.setValue(QStringLiteral("DriverName"), QStringLiteral("MySQL"));
    params.setValue(QStringLiteral("BlobSize"), QStringLiteral("-1"));
    params.setValue(QStringLiteral("LocaleCode"), QStringLiteral("0000"));
    params.setValue(QStringLiteral("HostName"),
                    QStringLiteral("%1:%2").arg(server_->login().host).arg(server_->login().port));
    params.setValue(QStringLiteral("Database"), server_->name());
    params.setValue(QStringLiteral("User_Name"), server_->login().user);
    params.setValue(QStringLiteral("Password"), server_->login().password);
}

// Both queries are bound to their connections, but only the pair chosen by ado_ is configured. The
// connections are declared before the queries, so they are built first and destroyed last.
LayerSession::LayerSession(const BackendDatabase& database)
    : ado_(database.usesAdo())
    , adoQuery_(&adoConnection_)
    , sqlQuery_(&sqlConnection_) {
    if (ado_) {
        adoConnection_.setLoginPrompt(false);
        adoConnection_.setConnectionString(database.adoConnectionString());
    } else {
        database.configure(sqlConnection_);
        sqlQuery_.setMaxBlobSize(-1);
    }
}

void LayerSession::open(const QString& statement,
                        const QList<std::pair<QString, QVariant>>& values) {
    if (ado_) {
        // The session's query is reused, so the previous result is closed and its text cleared
        // before the new statement is added.
        adoQuery_.close();
        adoQuery_.clearSql();
        adoQuery_.addSqlLine(statement);
        for (const auto& [name, value] : values)
            adoQuery_.setParameter(name, value);
        adoQuery_.open();
    } else {
        sqlQuery_.setSqlText(statement);
        for (const auto& [name, value] : values)
            sqlQuery_.setParameter(name, value);
        sqlQuery_.open();
    }
}

bool LayerSession::isEmpty() const {
    return ado_ ? adoQuery_.isEmpty() : sqlQuery_.isEmpty();
}

// Returns a reference, not a copy, to a field of the select that open() ran.
const TField& LayerSession::field(QStringView name) const {
    return ado_ ? adoQuery_.fieldByName(name) : sqlQuery_.fieldByName(name);
}

int LayerSession::execute(const QString& statement,
                          const QList<std::pair<QString, QVariant>>& values) {
    if (ado_) {
        // A local query on the shared connection leaves the select held by adoQuery_ open, so a
        // test can write back while still reading its row.
        TADOQuery update(&adoConnection_);
        update.setSqlText(statement);
        for (const auto& [name, value] : values)
            update.setParameter(name, value);
        return update.execSql();
    }
    TSQLQuery update(&sqlConnection_);
    update.setSqlText(statement);
    for (const auto& [name, value] : values)
        update.setParameter(name, value);
    return update.execSql();
}
