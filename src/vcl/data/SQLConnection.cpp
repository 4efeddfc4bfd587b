#include "vcl/data/SQLConnection.h"

#include "core/Exceptions.h"
#include "vcl/data/SQLQuery.h"

#include <QRegularExpression>

namespace vcl {

namespace {

constexpr int defaultMySqlPort = 3306;

// Where HostName leads; see the class comment.
core::DatabaseSession::MySqlLogin serverOf(const QString& hostName) {
    core::DatabaseSession::MySqlLogin login;
    const QString host = hostName.trimmed();
    static const QRegularExpression bracketed(QStringLiteral(R"(^\[([^\]]+)\](?::(\d+))?$)"));
    static const QRegularExpression withPort(QStringLiteral(R"(^([^:]+):(\d+)$)"));
    if (host.isEmpty() || host.compare(u"localhost", Qt::CaseInsensitive) == 0) {
        login.host = QStringLiteral("localhost");
        // The client library reads this once when it starts; read here, it
        // holds for every connection, whenever it was set.
        login.unixSocket = qEnvironmentVariable("MYSQL_UNIX_PORT");
    } else if (host.startsWith(u'/')) {
        login.host = QStringLiteral("localhost");
        login.unixSocket = host;
    } else if (const QRegularExpressionMatch m = bracketed.match(host); m.hasMatch()) {
        login.host = m.captured(1);
        login.port = m.hasCaptured(2) ? m.captured(2).toInt() : defaultMySqlPort;
    } else if (const QRegularExpressionMatch p = withPort.match(host); p.hasMatch()) {
        login.host = p.captured(1).compare(u"localhost", Qt::CaseInsensitive) == 0
                         ? QStringLiteral("127.0.0.1")
                         : p.captured(1);
        login.port = p.captured(2).toInt();
    } else {
        login.host = host;
        login.port = defaultMySqlPort;
    }
    return login;
}

QString describe(const core::DatabaseSession::MySqlLogin& login) {
    QString where;
    if (login.port > 0)
        where = QStringLiteral("the MySQL server %1:%2").arg(login.host).arg(login.port);
    else if (!login.unixSocket.isEmpty())
        where = QStringLiteral("the MySQL server on the socket %1").arg(login.unixSocket);
    else
        where = QStringLiteral("the MySQL server on this machine's default socket");
    return QStringLiteral("%1 (database '%2', user '%3')").arg(where, login.database, login.user);
}

} // namespace

std::unique_ptr<core::DatabaseSession> openMySqlSession(const NameValueList& params) {
    core::DatabaseSession::MySqlLogin login = serverOf(params.value(u"HostName"));
    if (login.unixSocket.contains(u';'))
        throw EDatabaseError(
            QStringLiteral("The socket path %1 cannot contain ';'").arg(login.unixSocket));
    login.user = params.value(u"User_Name");
    login.password = params.value(u"Password");
    login.database = params.value(u"Database");
    return core::DatabaseSession::openMySql(login, describe(login));
}

} // namespace vcl

TSQLConnection::~TSQLConnection() {
    close();
    for (TSQLQuery* query : std::as_const(queries_))
        query->connection_ = nullptr;
}

void TSQLConnection::open() {
    if (connected())
        return;
    if (driverName_.compare(u"MySQL", Qt::CaseInsensitive) != 0)
        throw EDatabaseError(
            QStringLiteral("The dbExpress driver '%1' is not available; only MySQL is")
                .arg(driverName_));
    session_ = vcl::openMySqlSession(params_);
}

void TSQLConnection::close() {
    for (TSQLQuery* query : std::as_const(queries_))
        query->core_.close();
    session_.reset();
}

void TSQLConnection::setConnected(bool on) {
    if (on)
        open();
    else
        close();
}

bool TSQLConnection::ping() {
    return connected() && session_->ping();
}

core::DatabaseSession& TSQLConnection::session() {
    open();
    return *session_;
}

void TSQLConnection::attach(TSQLQuery* query) {
    queries_.append(query);
}

void TSQLConnection::detach(TSQLQuery* query) {
    queries_.removeAll(query);
}
