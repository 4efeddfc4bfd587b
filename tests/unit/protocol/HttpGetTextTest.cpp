#include "protocol/HttpGetText.h"
#include "core/net/HttpClient.h"
#include "protocol/RequestUrl.h"
#include "testkit/LoopbackPorts.h"
#include "testkit/StubSmsService.h"
#include "testkit/TestEnvironment.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using core::answerBodyLimit;
using testkit::ScopedHttpTotalLimit;
using testkit::StubSmsService;

struct AnswerCase {
    const char* name;
    int status;
    std::string body;
    std::string contentType;
    QString gateway;
    QString multiRelay;
    QString demo;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpGetTextAnswers : public testing::TestWithParam<AnswerCase> {};

TEST_P(HttpGetTextAnswers, GiveEachFormItsAnswer) {
    const AnswerCase& c = GetParam();
    testkit::StubSmsService service;
    service.respondWith(c.status, c.body, c.contentType);
    const QString url = service.baseUrl() + QStringLiteral("/sys_port/gateway/?id=a");
    QStringList logged;
    const LogSink log = [&](const QString& line) { logged << line; };
    EXPECT_EQ(HttpGetText(url, GetTextForm::Gateway), c.gateway);
    EXPECT_EQ(HttpGetText(url, GetTextForm::MultiRelay, log), c.multiRelay);
    EXPECT_EQ(HttpGetText(url, GetTextForm::Demo), c.demo);
    EXPECT_TRUE(logged.isEmpty());
    EXPECT_EQ(service.requests().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpGetTextAnswers,
    testing::Values(
        AnswerCase{"PaddedBody", 200, " \r\n 0,ok \t\r\n", "text/plain", QStringLiteral("0,ok"),
                   QStringLiteral("0,ok"), QStringLiteral(" \r\n 0,ok \t\r\n")},
        AnswerCase{"OnlyBlanks", 200, "  \r\n\r\n ", "text/plain", QString(), QString(),
                   QStringLiteral("  \r\n\r\n ")},
        AnswerCase{"Quote", 200, "it's \"done\"", "text/plain", QStringLiteral("it's \"done\""),
                   QStringLiteral("it's \"done\""), QStringLiteral("it's \"done\"")},
        AnswerCase{"NotFound", 404, "missing", "text/plain", QString(), QStringLiteral("404"),
                   QString()},
        AnswerCase{"ServerError", 500, "boom", "text/plain", QString(), QStringLiteral("500"),
                   QString()},
        AnswerCase{"GbkBody", 200, "\xb3\xc9\xb9\xa6", "text/plain; charset=gbk",
                   QStringLiteral("成功"), QStringLiteral("成功"), QStringLiteral("成功")},
        AnswerCase{"GbkBodyUnlabelled", 200, "\xb3\xc9\xb9\xa6", "text/plain",
                   QStringLiteral("成功"), QStringLiteral("成功"), QStringLiteral("成功")},
        AnswerCase{"Utf8Body", 200, "\xe6\x88\x90\xe5\x8a\x9f", "text/plain",
                   QStringLiteral("成功"), QStringLiteral("成功"), QStringLiteral("成功")}),
    [](const testing::TestParamInfo<AnswerCase>& c) { return std::string(c.param.name); });

// Every form gives an empty answer, and multi-relay logs its two failure
// lines once, the second with the password masked.
void expectNoAnswer(const QString& url) {
    QStringList logged;
    EXPECT_EQ(HttpGetText(url, GetTextForm::Gateway), QString());
    EXPECT_EQ(HttpGetText(url, GetTextForm::Demo), QString());
    EXPECT_EQ(
        HttpGetText(url, GetTextForm::MultiRelay, [&](const QString& line) { logged << line; }),
        QString());
    EXPECT_EQ(logged, (QStringList{QStringLiteral("与网关通信失败：地址如下："),
                                   QStringLiteral("    ") + request::maskPassword(url)}));
    for (const QString& line : logged)
        EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
}

TEST(HttpGetText, AFailedExchangeGivesAnEmptyAnswerAndMultiRelayLogsTheMaskedUrl) {
    const QStringList urls = {
        request::multiRelaySendUrl(
            QStringLiteral("http://127.0.0.1:%1/gw/").arg(testkit::freeLoopbackPort()),
            {QStringLiteral("u"), QStringLiteral("secret"), {}, {}},
            QDateTime(QDate(2026, 12, 31), QTime(0, 0))),
        QStringLiteral("http://no-such-host.invalid/?id=u&pwd=secret"),
    };
    for (const QString& url : urls)
        expectNoAnswer(url);
}

// An answer over the body limit, whole or in pieces, and one that trickles
// past the total limit are no answers: every form gives an empty text, and
// multi-relay logs its two failure lines once, never the body.
TEST(HttpGetText, AnAnswerOverTheLimitOrOneThatTricklesIsNoAnswer) {
    const ScopedHttpTotalLimit limit(std::chrono::seconds(1));
    const std::string overTheLimit(answerBodyLimit + 1, 'x');
    const std::function<void(StubSmsService&)> answers[] = {
        [&](StubSmsService& service) { service.respondWith(200, overTheLimit); },
        [&](StubSmsService& service) {
            service.respondInPieces(overTheLimit, 65536, std::chrono::milliseconds(0));
        },
        [](StubSmsService& service) {
            service.respondInPieces(std::string(40, 'x'), 1, std::chrono::milliseconds(200));
        },
    };
    for (const auto& answer : answers) {
        StubSmsService service;
        answer(service);
        const QString url =
            request::multiRelaySendUrl(service.baseUrl() + QStringLiteral("/gw/"),
                                       {QStringLiteral("u"), QStringLiteral("secret"), {}, {}},
                                       QDateTime(QDate(2026, 12, 31), QTime(0, 0)));
        expectNoAnswer(url);
        EXPECT_EQ(service.requests().size(), 3u);
    }
}

// Just within the limit is an answer like any other.
TEST(HttpGetText, AnAnswerAtTheBodyLimitIsGivenWhole) {
    StubSmsService service;
    service.respondWith(200, std::string(answerBodyLimit, 'x'));
    const QString answer = HttpGetText(service.baseUrl(), GetTextForm::Gateway);
    EXPECT_EQ(answer.size(), answerBodyLimit);
    EXPECT_EQ(answer.count(u'x'), answerBodyLimit);
}

TEST(HttpGetText, AFixedHostEndpointReachesTheServiceThroughTheProxy) {
    testkit::StubSmsService service;
    service.respondWith(200, " sent ");
    const testkit::ScopedEnvironment proxy("http_proxy", service.proxyUrl());
    const QString url = request::mysqlRelaySendUrl(
        {QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("1"), QStringLiteral("a b")});
    EXPECT_EQ(HttpGetText(url, GetTextForm::Gateway), QStringLiteral("sent"));
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].method, "GET");
    EXPECT_EQ(service.requests()[0].target, url.toStdString());
}

} // namespace
