#include "protocol/HttpGetText.h"
#include "core/net/HttpClient.h"
#include "protocol/RequestUrl.h"
#include "testkit/LoopbackPorts.h"
#include "testkit/StubSmsService.h"
#include "testkit/TestEnvironment.h"

#include <QTimeZone>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

using core::answerBodyLimit;
using protocol::GetTextForm;
using protocol::HttpGetText;
using protocol::retryAfterWait;
using protocol::sendToService;
using protocol::ServiceExchange;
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
    EXPECT_EQ(HttpGetText(url, GetTextForm::Gateway), c.gateway);
    EXPECT_EQ(HttpGetText(url, GetTextForm::MultiRelay), c.multiRelay);
    EXPECT_EQ(HttpGetText(url, GetTextForm::Demo), c.demo);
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

// How far a request got decides what becomes of its message: one that never
// reached the service (no byte written to a connection it accepted) is no
// answer and can go again; one that may have reached it got no answer; "not
// now" is an answer that handled nothing. Every form gives an empty answer
// for the first two.
struct ReachCase {
    const char* name;
    cycle::Request expected;
    std::function<QString()> url; // sets up the service, gives the URL
};

TEST(SendToService, ClassesEachExchangeByHowFarItGot) {
    const std::string overTheLimit(answerBodyLimit + 1, 'x');
    StubSmsService over, trickling, later, tooMany;
    over.respondWith(200, overTheLimit);
    trickling.respondInPieces(std::string(40, 'x'), 1, std::chrono::milliseconds(200));
    later.setResponder([](const httplib::Request&, httplib::Response& response) {
        response.status = 503;
        response.set_header("Retry-After", "30");
    });
    tooMany.respondWith(429, "slow down");
    testkit::HangUpService hangUp;
    const ScopedHttpTotalLimit limit(std::chrono::seconds(1));
    const QString path = QStringLiteral("/gw/?id=u&pwd=secret");
    const QList<ReachCase> cases = {
        {"NothingListens", cycle::Request::Unreachable,
         [&] {
             return QStringLiteral("http://127.0.0.1:%1").arg(testkit::freeLoopbackPort()) + path;
         }},
        {"NameNeverResolves", cycle::Request::Unreachable,
         [&] { return QStringLiteral("http://no-such-host.invalid") + path; }},
        // A server that does not speak TLS refuses the handshake.
        {"TlsHandshakeRefused", cycle::Request::Unreachable,
         [&] { return QStringLiteral("https://127.0.0.1:%1").arg(over.port()) + path; }},
        {"ClosedWithoutAnAnswer", cycle::Request::Failed,
         [&] { return QString::fromLatin1(hangUp.baseUrl()) + path; }},
        {"AnswerOverTheLimit", cycle::Request::Failed, [&] { return over.baseUrl() + path; }},
        {"AnswerTrickles", cycle::Request::Failed, [&] { return trickling.baseUrl() + path; }},
        {"ServiceUnavailable", cycle::Request::NotNow, [&] { return later.baseUrl() + path; }},
        {"TooManyRequests", cycle::Request::NotNow, [&] { return tooMany.baseUrl() + path; }},
    };
    for (const ReachCase& c : cases) {
        const ServiceExchange exchange = sendToService(c.url(), GetTextForm::MultiRelay);
        EXPECT_EQ(exchange.request, c.expected) << c.name;
        if (c.expected == cycle::Request::NotNow) {
            EXPECT_EQ(exchange.answer, QString::number(exchange.status)) << c.name;
        } else {
            EXPECT_EQ(exchange.answer, QString()) << c.name;
            EXPECT_FALSE(exchange.cause.isEmpty()) << c.name;
            EXPECT_FALSE(exchange.cause.contains(QStringLiteral("secret"))) << c.name;
        }
    }
    EXPECT_EQ(hangUp.requestCount(), 1);
    EXPECT_EQ(sendToService(later.baseUrl(), GetTextForm::Gateway).retryAfter,
              std::chrono::seconds(30));
    EXPECT_EQ(sendToService(tooMany.baseUrl(), GetTextForm::Gateway).retryAfter, std::nullopt);
}

TEST(SendToService, ReadsRetryAfterAsSecondsOrAnHttpDate) {
    const QDateTime now(QDate(2027, 1, 1), QTime(12, 0, 0), Qt::UTC);
    EXPECT_EQ(retryAfterWait("120", now), std::chrono::seconds(120));
    EXPECT_EQ(retryAfterWait(" 0 ", now), std::chrono::seconds(0));
    EXPECT_EQ(retryAfterWait("Fri, 01 Jan 2027 12:01:30 GMT", now), std::chrono::seconds(90));
    EXPECT_EQ(retryAfterWait("Fri, 01 Jan 2027 11:00:00 GMT", now), std::chrono::seconds(0));
    EXPECT_EQ(retryAfterWait("-5", now), std::nullopt);
    EXPECT_EQ(retryAfterWait("soon", now), std::nullopt);
    EXPECT_EQ(retryAfterWait("", now), std::nullopt);
}

// A stop before the request was written sends nothing; one that comes while
// a sent request waits for its answer lets it have its grace first.
TEST(SendToService, AStopEndsARequestNotYetSentAtOnceAndASentOneAfterItsGrace) {
    std::atomic<bool> stop{true};
    StubSmsService service;
    EXPECT_EQ(sendToService(service.baseUrl(), GetTextForm::Gateway, {&stop}).request,
              cycle::Request::Unreachable);
    EXPECT_EQ(service.requestCount(), 0u);

    stop = false;
    service.holdAnswers("late", std::chrono::seconds(20));
    auto answered = std::async(std::launch::async, [&] {
        return sendToService(service.baseUrl(), GetTextForm::Gateway,
                             {&stop, std::chrono::seconds(20)});
    });
    while (service.requestCount() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    service.releaseHeldAnswers();
    EXPECT_EQ(answered.get().answer, QStringLiteral("late")) << "the grace let the answer come";

    stop = false;
    service.holdAnswers("too late", std::chrono::seconds(20));
    auto abandoned = std::async(std::launch::async, [&] {
        return sendToService(service.baseUrl(), GetTextForm::Gateway,
                             {&stop, std::chrono::milliseconds(0)});
    });
    while (service.requestCount() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    EXPECT_EQ(abandoned.get().request, cycle::Request::Failed) << "it may have reached the service";
    service.releaseHeldAnswers();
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
    const QString url = protocol::request::mysqlRelaySendUrl(
        {QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("1"), QStringLiteral("a b")});
    EXPECT_EQ(HttpGetText(url, GetTextForm::Gateway), QStringLiteral("sent"));
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].method, "GET");
    EXPECT_EQ(service.requests()[0].target, url.toStdString());
}

} // namespace
