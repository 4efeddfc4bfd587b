#include "tests/gui/multi-relay/QueueDatabases.h"

#include "testkit/StubSmsService.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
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

PrivateMariaDb::PrivateMariaDb() {
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder for a private MariaDB server");
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral("mariadb-install-db"),
                  {QStringLiteral("--no-defaults"), QStringLiteral("--user=root"),
                   QStringLiteral("--datadir=") + dir_.filePath(QStringLiteral("data")),
                   QStringLiteral("--skip-test-db"), QStringLiteral("--skip-name-resolve")});
    if (!install.waitForFinished(120000) || install.exitStatus() != QProcess::NormalExit ||
        install.exitCode() != 0)
        throw std::runtime_error("mariadb-install-db failed (is mariadb-server installed? "
                                 "scripts/setup.sh installs it): " +
                                 install.readAll().toStdString());
    // A port that was free a moment ago; the server binds it right away.
    port_ = closedLoopbackPort();
    start();
    client(QStringLiteral("CREATE USER 'relay'@'127.0.0.1' IDENTIFIED BY 'relay-test'; "
                          "GRANT ALL PRIVILEGES ON *.* TO 'relay'@'127.0.0.1'; "
                          "CREATE DATABASE queue CHARACTER SET utf8mb4"));
    for (const QString& statement : schema("mariadb.sql"))
        exec(statement);
}

PrivateMariaDb::~PrivateMariaDb() {
    stop();
}

void PrivateMariaDb::start() {
    if (server_)
        return;
    server_ = std::make_unique<QProcess>();
    server_->setProcessChannelMode(QProcess::ForwardedChannels);
    server_->start(
        QStringLiteral("mariadbd"),
        {QStringLiteral("--no-defaults"), QStringLiteral("--user=root"),
         QStringLiteral("--datadir=") + dir_.filePath(QStringLiteral("data")),
         QStringLiteral("--socket=") + dir_.filePath(QStringLiteral("mysqld.sock")),
         QStringLiteral("--port=%1").arg(port_), QStringLiteral("--bind-address=127.0.0.1"),
         QStringLiteral("--skip-name-resolve"), QStringLiteral("--character-set-server=utf8mb4"),
         QStringLiteral("--collation-server=utf8mb4_general_ci"),
         QStringLiteral("--pid-file=") + dir_.filePath(QStringLiteral("mysqld.pid")),
         QStringLiteral("--log-error=") + dir_.filePath(QStringLiteral("error.log"))});
    if (!server_->waitForStarted(30000))
        throw std::runtime_error("mariadbd did not start (is mariadb-server installed?)");
    for (int attempt = 0; attempt < 600; ++attempt) {
        const int rc = QProcess::execute(
            QStringLiteral("mariadb-admin"),
            {QStringLiteral("-S"), dir_.filePath(QStringLiteral("mysqld.sock")),
             QStringLiteral("-uroot"), QStringLiteral("--silent"), QStringLiteral("ping")});
        if (rc == 0)
            return;
        if (server_->state() == QProcess::NotRunning)
            break;
        QThread::msleep(50);
    }
    QFile log(dir_.filePath(QStringLiteral("error.log")));
    log.open(QIODevice::ReadOnly);
    throw std::runtime_error("the private MariaDB server did not become ready: " +
                             log.readAll().toStdString());
}

void PrivateMariaDb::stop() {
    if (!server_)
        return;
    server_->terminate();
    if (!server_->waitForFinished(60000)) {
        server_->kill();
        server_->waitForFinished(10000);
    }
    server_.reset();
}

QString PrivateMariaDb::connectionString() const {
    return QStringLiteral("Driver={MariaDB Unicode};Server=127.0.0.1;Port=%1;Database=queue;"
                          "UID=relay;PWD=relay-test")
        .arg(port_);
}

QString PrivateMariaDb::client(const QString& statement) {
    QProcess process;
    process.start(QStringLiteral("mariadb"),
                  {QStringLiteral("-S"), dir_.filePath(QStringLiteral("mysqld.sock")),
                   QStringLiteral("-uroot"), QStringLiteral("-N"), QStringLiteral("-B"),
                   QStringLiteral("-e"), statement});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error(
            (statement + QStringLiteral(": ") + QString::fromUtf8(process.readAllStandardError()))
                .toStdString());
    return QString::fromUtf8(process.readAllStandardOutput());
}

void PrivateMariaDb::exec(const QString& statement) {
    client(QStringLiteral("USE queue; ") + statement);
}

// The client's text of the first column of the first row ("NULL" for a NULL).
QVariant PrivateMariaDb::scalar(const QString& statement) {
    const QString output = client(QStringLiteral("USE queue; ") + statement);
    if (output.isEmpty())
        throw std::runtime_error("no row from " + statement.toStdString());
    return output.section(u'\n', 0, 0).section(u'\t', 0, 0);
}
