#include "core/net/HttpClient.h"
#include "core/Exceptions.h"
#include "testkit/DelayProxy.h"
#include "testkit/LoopbackPorts.h"
#include "testkit/StubSmsService.h"
#include "testkit/TestEnvironment.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>

namespace {

using core::answerBodyLimit;
using core::httpGet;
using core::httpPostEmpty;
using testkit::ScopedHttpTotalLimit;
using testkit::StubSmsService;

using namespace std::chrono_literals;

// Runs httpGet on a thread of its own and gives the message it raised.
std::future<QString> getInBackground(const QString& url, const std::atomic<bool>& cancel) {
    return std::async(std::launch::async, [url, &cancel] {
        try {
            core::httpGet(url, &cancel);
            return QStringLiteral("answered");
        } catch (const EHttpNotSent& failure) {
            return QStringLiteral("not sent: ") + failure.message();
        } catch (const EHttpError& failure) {
            return failure.message();
        }
    });
}

TEST(HttpClient, GetGivesStatusBodyAndContentType) {
    testkit::StubSmsService service;
    service.respondWith(404, "missing", "text/html; charset=gbk");
    const core::HttpResponse response = core::httpGet(service.baseUrl() + QStringLiteral("/a?x=1"));
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, QByteArray("missing"));
    EXPECT_EQ(response.contentType, QByteArray("text/html; charset=gbk"));
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].method, "GET");
    EXPECT_EQ(service.requests()[0].target, "/a?x=1");
    EXPECT_TRUE(service.requests()[0].body.empty());
}

TEST(HttpClient, GetFollowsRedirects) {
    testkit::StubSmsService service;
    service.setResponder([](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/final") {
            response.set_content("arrived", "text/plain");
        } else {
            response.status = 302;
            response.set_header("Location", "/final");
        }
    });
    const core::HttpResponse response = core::httpGet(service.baseUrl() + QStringLiteral("/start"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, QByteArray("arrived"));
}

TEST(HttpClient, GetWithoutAnAnswerRaisesWithoutShowingTheQuery) {
    const QString url =
        QStringLiteral("http://127.0.0.1:%1/?pwd=secret").arg(testkit::freeLoopbackPort());
    try {
        core::httpGet(url);
        FAIL() << "no failure";
    } catch (const EHttpError& failure) {
        EXPECT_FALSE(failure.message().isEmpty());
        EXPECT_FALSE(failure.message().contains(QStringLiteral("secret")));
    }
    EXPECT_THROW(core::httpGet(QStringLiteral("http://no-such-host.invalid/")), EHttpError);
    EXPECT_THROW(core::httpGet(QStringLiteral("file:///etc/passwd")), EHttpError);
}

// The bound on each wait is far beyond the second the cancellation takes and
// far below the 60 s after which the exchange would end by itself.
TEST(HttpClient, CancellingEndsAGetWhileItWaitsForTheAnswer) {
    testkit::StubSmsService service;
    service.holdAnswers("late", 60s);
    std::atomic<bool> cancel{false};
    auto result = getInBackground(service.baseUrl() + QStringLiteral("/slow"), cancel);
    for (int i = 0; i < 3000 && service.requests().empty(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(service.requests().size(), 1u);
    cancel = true;
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(result.get(),
              QStringLiteral("The request was cancelled while it waited for its answer"));
    service.releaseHeldAnswers();
}

TEST(HttpClient, CancellingEndsAGetWhileItConnects) {
    const testkit::SilentListener port(std::chrono::seconds(60),
                                       testkit::SilentListener::Kind::Unanswered);
    std::atomic<bool> cancel{false};
    auto result = getInBackground(QStringLiteral("http://127.0.0.1:%1/").arg(port.port()), cancel);
    EXPECT_EQ(result.wait_for(300ms), std::future_status::timeout) << "the connection did not wait";
    cancel = true;
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(result.get(),
              QStringLiteral("not sent: The request was cancelled before it was sent"));

    // Cancelled before it starts: it does not even try to connect.
    try {
        core::httpGet(QStringLiteral("http://127.0.0.1:%1/").arg(testkit::freeLoopbackPort()),
                      &cancel);
        FAIL() << "no failure";
    } catch (const EHttpNotSent& failure) {
        EXPECT_EQ(failure.message(),
                  QStringLiteral("The request was cancelled before it was sent"));
    }
}

// What each request does with one way of answering: the body it gave, or
// the message it raised.
struct BodyCase {
    const char* name;
    std::size_t size;
    std::size_t piece; // 0: sent whole, with a Content-Length
    QString outcome;   // empty: answered with the whole body
};

void PrintTo(const BodyCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpClientBodies : public testing::TestWithParam<BodyCase> {};

TEST_P(HttpClientBodies, ABodyOverTheLimitFailsBothRequestsAndIsNotKept) {
    const BodyCase& c = GetParam();
    StubSmsService service;
    const std::string body(c.size, 'x');
    if (c.piece)
        service.respondInPieces(body, c.piece, 0ms);
    else
        service.respondWith(200, body);
    const QString url = service.baseUrl() + QStringLiteral("/?pwd=secret");
    const std::function<QByteArray()> requests[] = {
        [&] { return httpGet(url).body; },
        [&] { return httpPostEmpty(url, "application/x-www-form-urlencoded"); },
    };
    for (const auto& request : requests) {
        try {
            const QByteArray answered = request();
            EXPECT_TRUE(c.outcome.isEmpty()) << "answered " << answered.size() << " bytes";
            EXPECT_EQ(answered.size(), qsizetype(c.size));
        } catch (const EHttpError& failure) {
            EXPECT_EQ(failure.message(), c.outcome);
        }
    }
    EXPECT_EQ(service.requests().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpClientBodies,
    testing::Values(BodyCase{"AtTheLimit", answerBodyLimit, 0, QString()},
                    BodyCase{"AtTheLimitInPieces", answerBodyLimit, 4096, QString()},
                    BodyCase{"OneByteOver", answerBodyLimit + 1, 0,
                             QStringLiteral("The answer is longer than 1 MiB")},
                    BodyCase{"OneByteOverInPieces", answerBodyLimit + 1, 4096,
                             QStringLiteral("The answer is longer than 1 MiB")},
                    // 100 MiB would take the old client to as much memory; the limit
                    // ends the transfer long before the service is done.
                    BodyCase{"HundredMiBInPieces", 100 * answerBodyLimit, 65536,
                             QStringLiteral("The answer is longer than 1 MiB")}),
    [](const testing::TestParamInfo<BodyCase>& c) { return std::string(c.param.name); });

// A byte every 200 ms never stalls the transfer (5 bytes/s is above the
// stall limit), so only the total limit ends it, long before the 40 bytes
// (8 s) are through.
TEST(HttpClient, ABodyThatTricklesFailsOnceTheTotalLimitIsOver) {
    const ScopedHttpTotalLimit limit(1s);
    StubSmsService service;
    service.respondInPieces(std::string(40, 'x'), 1, 200ms);
    const QString url = service.baseUrl() + QStringLiteral("/");
    const std::function<void()> requests[] = {
        [&] { httpGet(url); },
        [&] { httpPostEmpty(url, "application/x-www-form-urlencoded"); },
    };
    for (const auto& request : requests) {
        try {
            request();
            FAIL() << "answered";
        } catch (const EHttpError& failure) {
            EXPECT_TRUE(failure.message().startsWith(QStringLiteral("Operation timed out")))
                << failure.message().toStdString();
        }
    }
}

TEST(HttpClient, PostSendsHttp10WithTheContentTypeAndAnEmptyBody) {
    testkit::StubSmsService service;
    service.respondWith(200, "a|b<br>", "text/html");
    const QByteArray body =
        core::httpPostEmpty(service.baseUrl() + QStringLiteral("/mo.asp?id=u&pwd=p"),
                            "application/x-www-form-urlencoded");
    EXPECT_EQ(body, QByteArray("a|b<br>"));
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.version, "HTTP/1.0");
    EXPECT_EQ(request.target, "/mo.asp?id=u&pwd=p");
    EXPECT_TRUE(request.body.empty());
    const auto type = request.headers.find("Content-Type");
    ASSERT_NE(type, request.headers.end());
    EXPECT_EQ(type->second, "application/x-www-form-urlencoded");
}

TEST(HttpClient, PostRefusesEveryStatusOutside2xxAndEveryTransportFailure) {
    testkit::StubSmsService service;
    for (const int status : {302, 404, 500}) {
        service.respondWith(status, "no");
        try {
            core::httpPostEmpty(service.baseUrl(), "application/x-www-form-urlencoded");
            FAIL() << status;
        } catch (const EHttpError& failure) {
            EXPECT_TRUE(failure.message().startsWith(QStringLiteral("HTTP/1.")))
                << failure.message().toStdString();
            EXPECT_TRUE(failure.message().contains(QString::number(status)));
        }
    }
    service.respondWith(204, "");
    EXPECT_EQ(core::httpPostEmpty(service.baseUrl(), "text/plain"), QByteArray());
    EXPECT_THROW(
        core::httpPostEmpty(QStringLiteral("http://127.0.0.1:%1/").arg(testkit::freeLoopbackPort()),
                            "text/plain"),
        EHttpError);
}

TEST(HttpClient, DecodesBodiesByCharsetThenUtf8ThenAnsi) {
    EXPECT_EQ(core::decodeBody("\xd6\xd0", "text/plain; charset=GBK"), QStringLiteral("中"));
    EXPECT_EQ(core::decodeBody("\xd6\xd0", "text/plain; charset=\"gb2312\"; x=y"),
              QStringLiteral("中"));
    EXPECT_EQ(core::decodeBody("\xe4\xb8\xad", "text/plain"), QStringLiteral("中"));
    EXPECT_EQ(core::decodeBody("\xd6\xd0", "text/plain"), QStringLiteral("中"));
    EXPECT_EQ(core::decodeBody("\xd6\xd0", "text/plain; charset=unknown-set"),
              QStringLiteral("中"));
}

} // namespace

namespace {

// A session keeps its connection from one request to the next; a request on
// its own opens one of its own every time.
TEST(HttpSession, KeepsItsConnectionFromOneRequestToTheNext) {
    StubSmsService service;
    testkit::DelayProxy counter(service.port(), std::chrono::microseconds(0));
    const QString url = QStringLiteral("http://127.0.0.1:%1/gw/").arg(counter.port());
    core::HttpSession session;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(session.get(url).status, 200);
    EXPECT_EQ(counter.connectionsAccepted(), 1u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(httpGet(url).status, 200);
    EXPECT_EQ(counter.connectionsAccepted(), 6u);
    // A service that closes its connections now and then costs a new one.
    service.closeConnectionsAfter(2);
    core::HttpSession another;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(another.get(url).status, 200);
    EXPECT_EQ(counter.connectionsAccepted(), 9u);
}

// The service read the second request on the kept connection and closed it
// without an answer: the request may have reached it, so it is not sent
// again on a new connection, and the failure says it may have been sent.
TEST(HttpSession, ARequestOnAKeptConnectionThatDiesIsNeverSentAgain) {
    testkit::HangUpService service(testkit::HangUpService::When::AfterAnAnswer);
    const QString url = QString::fromLatin1(service.baseUrl()) + QStringLiteral("/gw/");
    core::HttpSession session;
    EXPECT_EQ(session.get(url).body, QByteArray("ok"));
    try {
        session.get(url);
        FAIL() << "an answer came";
    } catch (const EHttpNotSent& failure) {
        FAIL() << "counted as never sent: " << failure.message().toStdString();
    } catch (const EHttpError& failure) {
        EXPECT_TRUE(failure.message().contains(QStringLiteral("not sent again")))
            << failure.message().toStdString();
    }
    EXPECT_EQ(service.requestCount(), 2);
}

// A service that keeps a connection, closes it after an answer, or hangs up
// on a request it read, at random: every hang-up reaches the session as a
// failure (no silent resend hides it), so the service reads no request more
// than once and never more requests than the session made.
TEST(HttpSession, AServiceThatClosesKeptConnectionsAtRandomReadsEachRequestAtMostOnce) {
    testkit::HangUpService service(testkit::HangUpService::When::AtRandom);
    const QString url = QString::fromLatin1(service.baseUrl()) + QStringLiteral("/gw/");
    core::HttpSession session;
    constexpr int requests = 60;
    int answered = 0, failed = 0;
    for (int i = 0; i < requests; ++i) {
        try {
            EXPECT_EQ(session.get(url).body, QByteArray("ok"));
            ++answered;
        } catch (const EHttpNotSent& failure) {
            ADD_FAILURE() << "request " << i
                          << " counted as never sent: " << failure.message().toStdString();
        } catch (const EHttpError&) {
            ++failed;
        }
    }
    EXPECT_EQ(answered + failed, requests);
    EXPECT_GE(failed, service.hangUpCount()) << "a hang-up hidden by a resend";
    EXPECT_LE(service.requestCount(), requests);
    EXPECT_GT(service.hangUpCount(), 0);
    EXPECT_GT(answered, requests / 3);
}

} // namespace
