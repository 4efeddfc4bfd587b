#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <utility>

// The requests to the SMS service: endpoints, the value encoding and the
// request forms with their keys in order.
namespace protocol::request {

// http://<host>:8009/sys_port/gateway/ (mysql-relay, sms-api-demo)
QString sendEndpointFixedPort();
// http://<host>/sys_port/gateway/ (ado-relay, ado-relay-auto; multi-relay's default)
QString sendEndpointDefaultPort();
// http://<host>:8009/sys_port/gateway/mo.asp (sms-api-demo's replies)
QString replyListEndpoint();

// Percent-encodes the value's ANSI bytes: every byte but A-Z, a-z, 0-9, '-',
// '.', '_' and '~' becomes '%' and two upper-case hexadecimal digits.
QString encodeValue(const QString& value);

using Query = QList<std::pair<QString, QString>>;

// The endpoint, '?', and key=encoded value pairs joined by '&', in order.
QString formUrl(const QString& endpoint, const Query& query);

// The values of a send request, taken from a queue row or typed by the user.
struct SendValues {
    QString id;      // the account
    QString pwd;     // its password
    QString to;      // recipient numbers, comma-separated
    QString content; // the message text
};

// id, pwd, to, content, time
QString mysqlRelaySendUrl(const SendValues& values);
// id, pwd, to, content, o, time
QString adoRelaySendUrl(const SendValues& values, const QDateTime& now);
// id, pwd, to, content, o, time after the configured endpoint, used unchanged
QString multiRelaySendUrl(const QString& gateway, const SendValues& values, const QDateTime& now);
// id, pwd, to, content, time
QString apiDemoSendUrl(const SendValues& values);
// id, pwd
QString replyListUrl(const QString& account, const QString& password);

// The URL with the value of its pwd key and its user-info ("user:secret@")
// replaced by a fixed run of asterisks, so that neither the password nor its
// length shows.
QString maskPassword(const QString& url);

} // namespace protocol::request
