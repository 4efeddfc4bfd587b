#include "QueueDatabases.h"

#include "StubSmsService.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <stdexcept>

namespace {

QString uniqueConnection() {
    static std::atomic<int> counter{0};
    return QStringLiteral("queue_test_%1").arg(++counter);
}

void run(const QString& connection, const QString& statement, QVariant* first = nullptr) {
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!query.exec(statement))
        throw std::runtime_error(
            (statement + QStringLiteral(": ") + query.lastError().text()).toStdString());
    if (first) {
        if (!query.next())
            throw std::runtime_error("no row from " + statement.toStdString());
        *first = query.value(0);
    }
}

QStringList schema(const char* file) {
    return ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/") + QLatin1String(file));
}

} // namespace

EmbeddedQueue::EmbeddedQueue(const QString& folder)
    : connection_(uniqueConnection()) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(QDir(folder).filePath(QStringLiteral("db.mdb")));
    if (!db.open())
        throw std::runtime_error("cannot create db.mdb: " + db.lastError().text().toStdString());
    for (const QString& statement : schema("sqlite.sql"))
        exec(statement);
}

EmbeddedQueue::~EmbeddedQueue() {
    QSqlDatabase::database(connection_, false).close();
    QSqlDatabase::removeDatabase(connection_);
}

QString EmbeddedQueue::connectionString() const {
    return QStringLiteral(
        "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=db.mdb;Persist Security Info=False");
}

void EmbeddedQueue::exec(const QString& statement) {
    run(connection_, statement);
}

QVariant EmbeddedQueue::scalar(const QString& statement) {
    QVariant value;
    run(connection_, statement, &value);
    return value;
}

MariaDbQueue::MariaDbQueue()
    : database_(ScratchDatabase::Server::MariaDb) {
    for (const QString& statement : schema("mariadb.sql"))
        exec(statement);
}

// As an operator writes it: the ODBC part in the data link's Extended Properties.
QString MariaDbQueue::connectionString() const {
    return QStringLiteral("Provider=MSDASQL.1;Persist Security Info=False;Extended "
                          "Properties=\"%1\"")
        .arg(database_.odbcText());
}

PrivateMariaDbQueue::PrivateMariaDbQueue()
    : server_(closedLoopbackPort()) {
    server_.createQueueDatabase();
}

QString PrivateMariaDbQueue::connectionString() const {
    return QStringLiteral("Driver={MariaDB Unicode};Server=127.0.0.1;Port=%1;Database=queue;"
                          "UID=gateway;PWD=gateway-test")
        .arg(server_.tcpPort());
}

void PrivateMariaDbQueue::exec(const QString& statement) {
    server_.sql(QStringLiteral("USE queue; ") + statement);
}

// The client's text of the first column of the first row ("NULL" for a NULL).
QVariant PrivateMariaDbQueue::scalar(const QString& statement) {
    const QString output = server_.sql(QStringLiteral("USE queue; ") + statement);
    if (output.isEmpty())
        throw std::runtime_error("no row from " + statement.toStdString());
    return output.section(u'\n', 0, 0).section(u'\t', 0, 0);
}
