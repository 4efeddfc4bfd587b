#include "protocol/RequestUrl.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

using protocol::request::SendValues;

const QDateTime afternoon(QDate(2026, 12, 31), QTime(4, 14, 51));
const QString host = QStringLiteral(SMS_SERVICE_HOST);

TEST(RequestUrl, EncodesEveryByteButTheUnreservedOnes) {
    struct Case {
        QString value;
        QString encoded;
    };
    const Case cases[] = {
        {QString(), QString()},
        {QStringLiteral("Az09-._~"), QStringLiteral("Az09-._~")},
        {QStringLiteral("a b,c&d"), QStringLiteral("a%20b%2Cc%26d")},
        {QStringLiteral("#%+=?/*"), QStringLiteral("%23%25%2B%3D%3F%2F%2A")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a%0D%0Ab")},
        {QStringLiteral("中文"), QStringLiteral("%D6%D0%CE%C4")},
        {QStringLiteral("€"), QStringLiteral("%A2%E3")},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("中") + QChar(0),
         QStringLiteral("a%00%D6%D0%00")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(protocol::request::encodeValue(c.value), c.encoded) << c.value.toStdString();
}

TEST(RequestUrl, EndpointsUseTheConfiguredHost) {
    EXPECT_EQ(protocol::request::sendEndpointFixedPort(),
              QStringLiteral("http://") + host + QStringLiteral(":8009/sys_port/gateway/"));
    EXPECT_EQ(protocol::request::sendEndpointDefaultPort(),
              QStringLiteral("http://") + host + QStringLiteral("/sys_port/gateway/"));
    EXPECT_EQ(protocol::request::replyListEndpoint(),
              QStringLiteral("http://") + host + QStringLiteral(":8009/sys_port/gateway/mo.asp"));
}

TEST(RequestUrl, SendFormsWriteTheirKeysInOrder) {
    const SendValues values{QStringLiteral("acct"), QStringLiteral("p w"),
                            QStringLiteral("13800000000,13900000000"),
                            QStringLiteral("hi&time=now\n中")};
    const QString query = QStringLiteral(
        "id=acct&pwd=p%20w&to=13800000000%2C13900000000&content=hi%26time%3Dnow%0A%D6%D0");
    EXPECT_EQ(protocol::request::mysqlRelaySendUrl(values),
              protocol::request::sendEndpointFixedPort() + u'?' + query + QStringLiteral("&time="));
    EXPECT_EQ(protocol::request::apiDemoSendUrl(values),
              protocol::request::sendEndpointFixedPort() + u'?' + query + QStringLiteral("&time="));
    EXPECT_EQ(protocol::request::adoRelaySendUrl(values, afternoon),
              protocol::request::sendEndpointDefaultPort() + u'?' + query +
                  QStringLiteral("&o=2026-12-31%2004%3A14%3A51&time="));
    EXPECT_EQ(protocol::request::multiRelaySendUrl(QStringLiteral("http://127.0.0.1:1/gw"), values,
                                                   QDateTime(QDate(2026, 12, 31), QTime(0, 0))),
              QStringLiteral("http://127.0.0.1:1/gw?") + query +
                  QStringLiteral("&o=2026-12-31&time="));
}

TEST(RequestUrl, EmptyValuesAndAnEmptyGatewayStillWriteEveryKey) {
    EXPECT_EQ(protocol::request::multiRelaySendUrl(QString(), SendValues{}, afternoon),
              QStringLiteral("?id=&pwd=&to=&content=&o=2026-12-31%2004%3A14%3A51&time="));
    EXPECT_EQ(protocol::request::replyListUrl(QStringLiteral("u 1"), QString()),
              protocol::request::replyListEndpoint() + QStringLiteral("?id=u%201&pwd="));
}

TEST(RequestUrl, TheEncodedQueryDecodesBackToTheValues) {
    const SendValues values{QStringLiteral(" a&b "), QStringLiteral("%41"), QStringLiteral("1,2"),
                            QStringLiteral("x=y&time=1#z")};
    const QString url = protocol::request::mysqlRelaySendUrl(values);
    const QUrlQuery query(url.section(u'?', 1));
    const QStringList keys = {QStringLiteral("id"), QStringLiteral("pwd"), QStringLiteral("to"),
                              QStringLiteral("content"), QStringLiteral("time")};
    ASSERT_EQ(query.queryItems().size(), keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i)
        EXPECT_EQ(query.queryItems().at(i).first, keys.at(i));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded), values.id);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("pwd"), QUrl::FullyDecoded), values.pwd);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("content"), QUrl::FullyDecoded), values.content);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("time")), QString());
}

TEST(RequestUrl, MaskPasswordHidesTheValueAndItsLength) {
    const SendValues shortPwd{QStringLiteral("u"), QStringLiteral("x"), {}, {}};
    const SendValues longPwd{QStringLiteral("u"), QStringLiteral("a much longer & secret"), {}, {}};
    const QString maskedShort = protocol::request::maskPassword(
        protocol::request::multiRelaySendUrl(QStringLiteral("http://h/"), shortPwd, afternoon));
    const QString maskedLong = protocol::request::maskPassword(
        protocol::request::multiRelaySendUrl(QStringLiteral("http://h/"), longPwd, afternoon));
    EXPECT_EQ(maskedShort, maskedLong);
    EXPECT_EQ(
        maskedShort,
        QStringLiteral("http://h/?id=u&pwd=******&to=&content=&o=2026-12-31%2004%3A14%3A51&time="));
    EXPECT_FALSE(maskedLong.contains(QStringLiteral("secret")));
}

TEST(RequestUrl, MaskPasswordHidesTheUserInfoOfTheGateway) {
    const SendValues values{QStringLiteral("u"), QStringLiteral("p"), {}, {}};
    EXPECT_EQ(protocol::request::maskPassword(protocol::request::multiRelaySendUrl(
                  QStringLiteral("http://ops:hunter2@h:81/gw/"), values, afternoon)),
              QStringLiteral("http://******@h:81/gw/?id=u&pwd=******&to=&content=&o=2026-12-31%"
                             "2004%3A14%3A51&time="));
}

} // namespace
