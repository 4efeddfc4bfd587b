/*
 * Lets a test run the same statements through either of two data access layers, ADO or dbExpress.
 * The constructor picks the layer from the database's backend and sets up only that connection;
 * each later call branches on the same flag. A result opened here stays in the member query, where
 * isEmpty and field read it, while execute uses a query of its own and leaves that result alone.
 */
#include "tests/unit/vcl/LayerSession.h"
#include "testkit/QueueDatabase.h"

// Only sets properties; nothing is opened here.
void configureDbExpress(TSQLConnection& connection, const testkit::ScratchDatabase& server) {
    connection.setConnectionName(QStringLiteral("MySQLConnection"));
    connection.setDriverName(QStringLiteral("MySQL"));
    connection.setGetDriverFunc(QStringLiteral("getSQLDriverMYSQL"));
    connection.setLoginPrompt(false);
    // A reference to the connection's own list, so the values set below take effect without being
    // assigned back.
    vcl::NameValueList& params = connection.params();
    params.setValue(QStringLiteral("DriverName"), QStringLiteral("MySQL"));
    params.setValue(QStringLiteral("BlobSize"), QStringLiteral("-1"));
    params.setValue(QStringLiteral("LocaleCode"), QStringLiteral("0000"));
    // Host and port share one value, such as "db:3307".
    params.setValue(QStringLiteral("HostName"),
                    QStringLiteral("%1:%2").arg(server.login().host).arg(server.login().port));
    params.setValue(QStringLiteral("Database"), server.name());
    params.setValue(QStringLiteral("User_Name"), server.login().user);
    params.setValue(QStringLiteral("Password"), server.login().password);
}

LayerSession::LayerSession(const testkit::QueueDatabase& database)
    : ado_(database.backend() != testkit::Backend::MariaDbQmysql)
    , adoQuery_(&adoConnection_)
    , sqlQuery_(&sqlConnection_) {
    if (ado_) {
        adoConnection_.setLoginPrompt(false);
        adoConnection_.setConnectionString(database.connectionString());
    } else {
        configureDbExpress(sqlConnection_, database.server());
        sqlQuery_.setMaxBlobSize(-1);
    }
}

// For ADO the old statement is cleared first, since the new one is added as a line. Parameters
// follow the text that names them.
void LayerSession::open(const QString& statement,
                        const QList<std::pair<QString, QVariant>>& values) {
    if (ado_) {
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

// A reference, not a copy: read it before the next open replaces the result.
const TField& LayerSession::field(QStringView name) const {
    return ado_ ? adoQuery_.fieldByName(name) : sqlQuery_.fieldByName(name);
}

// Returns what execSql reports for the statement.
int LayerSession::execute(const QString& statement,
                          const QList<std::pair<QString, QVariant>>& values) {
    if (ado_) {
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
