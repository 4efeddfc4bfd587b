// The metrics listener's HTTP and its defences against clients that connect
// and stay: the request head reader, the choice of the connection that makes
// room, and the listener itself over loopback.
#include "metrics/MetricsListener.h"
#include "metrics/ConnectionSlots.h"
#include "metrics/HttpExchange.h"
#include "testkit/LoopbackPorts.h"
#include "testkit/MetricsPage.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Outcome = metrics::HeadRead::Outcome;

TEST(RequestHead, ReadsWhatAScrapeSendsAndWhetherTheConnectionStays) {
    struct Case {
        const char* name;
        QByteArray received;
        QByteArray method;
        QByteArray path;
        bool keepAlive;
        qsizetype after = 0; // bytes after the head: a body
    };
    const Case cases[] = {
        {"HTTP/1.1 stays", "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "GET", "/metrics",
         true},
        {"Connection: close",
         "GET /metrics HTTP/1.1\r\nHost: h\r\nconnection: Keep-Alive, CLOSE\r\n\r\n", "GET",
         "/metrics", false},
        {"HTTP/1.0 never stays", "GET /health HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "GET",
         "/health", false},
        {"a later 1.x reads as 1.1", "HEAD /health HTTP/1.9\r\n\r\n", "HEAD", "/health", true},
        {"the query is no part of the path", "GET /metrics?name[]=up HTTP/1.1\r\n\r\n", "GET",
         "/metrics", true},
        {"an absolute URL", "GET HTTP://127.0.0.1:9464/health?x HTTP/1.1\r\n\r\n", "GET", "/health",
         true},
        {"an absolute URL without a path", "GET http://127.0.0.1:9464 HTTP/1.1\r\n\r\n", "GET", "/",
         true},
        {"the whole server", "OPTIONS * HTTP/1.1\r\n\r\n", "OPTIONS", "*", true},
        {"lines ending in LF alone, after empty lines", "\r\n\nGET /metrics HTTP/1.1\nHost: h\n\n",
         "GET", "/metrics", true},
        {"a body of 0 bytes", "GET /metrics HTTP/1.1\r\nContent-Length: 000\r\n\r\n", "GET",
         "/metrics", true},
        {"a body: never read, the connection closes",
         "POST /metrics HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", "POST", "/metrics", false, 3},
        {"a chunked body", "POST /metrics HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "POST", "/metrics", false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const metrics::HeadRead read = metrics::readRequestHead(c.received);
        ASSERT_EQ(read.outcome, Outcome::Complete);
        EXPECT_EQ(read.head.method, c.method);
        EXPECT_EQ(read.head.path, c.path);
        EXPECT_EQ(read.head.keepAlive, c.keepAlive);
        // The head ends with its empty line; a body or the next request follows.
        const qsizetype end = c.received.size() - c.after;
        EXPECT_EQ(read.head.headLength, end);
        // Every part of it is a head still to come.
        for (qsizetype size = 0; size < end; ++size)
            EXPECT_EQ(metrics::readRequestHead(c.received.first(size)).outcome, Outcome::Incomplete)
                << size;
    }
}

TEST(RequestHead, RefusesWhatIsNoHttp1RequestAssoonAsItShows) {
    struct Case {
        const char* name;
        QByteArray received;
        Outcome outcome;
    };
    const Case cases[] = {
        {"a TLS handshake, before any line end", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc",
         Outcome::Malformed},
        {"binary bytes", QByteArray("\x00\xff garbage", 10), Outcome::Malformed},
        {"a request line without a version", "GET /metrics\r\n\r\n", Outcome::Malformed},
        {"HTTP/2", "GET /metrics HTTP/2.0\r\n\r\n", Outcome::Malformed},
        {"two blanks", "GET  /metrics HTTP/1.1\r\n\r\n", Outcome::Malformed},
        {"a control character in the target", "GET /me\x01trics HTTP/1.1\r\n\r\n",
         Outcome::Malformed},
        {"a target that is no path", "GET ?metrics HTTP/1.1\r\n\r\n", Outcome::Malformed},
        {"a field without a colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", Outcome::Malformed},
        {"a blank before the colon", "GET / HTTP/1.1\r\nHost : h\r\n\r\n", Outcome::Malformed},
        {"a folded field", "GET / HTTP/1.1\r\nX-A: b\r\n c\r\n\r\n", Outcome::Malformed},
        {"a length that is no number", "GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
         Outcome::Malformed},
        {"a NUL in a field", QByteArray("GET / HTTP/1.1\r\nX-A: \0\r\n\r\n", 25),
         Outcome::Malformed},
        {"a head longer than the listener reads",
         "GET / HTTP/1.1\r\nX-A: " + QByteArray(metrics::longestRequestHead, 'a') + "\r\n\r\n",
         Outcome::TooLarge},
        {"a head that goes on and on",
         "GET / HTTP/1.1\r\n" +
             QByteArray("X-A: b\r\n").repeated(metrics::longestRequestHead / 8 + 1),
         Outcome::TooLarge},
        {"a request line that goes on and on",
         "GET /" + QByteArray(metrics::longestRequestHead, 'a'), Outcome::TooLarge},
    };
    for (const Case& c : cases)
        EXPECT_EQ(metrics::readRequestHead(c.received).outcome, c.outcome) << c.name;
}

TEST(ConnectionSlots, ANewConnectionTakesThePlaceOfTheLongestWaitingOne) {
    metrics::ConnectionSlots places(4);
    ASSERT_EQ(places.mostPerPeer(), 2);
    const QByteArray a = "10.0.0.1";
    const QByteArray b = "10.0.0.2";
    const QByteArray c = "10.0.0.3";
    EXPECT_EQ(places.admit(1, a, 0), std::nullopt);
    EXPECT_EQ(places.admit(2, a, 0), std::nullopt);
    EXPECT_EQ(places.admit(3, b, 1), std::nullopt);
    // A holds its half: its own connection that has waited longest makes
    // room (of two that came together, the earlier).
    EXPECT_EQ(places.admit(4, a, 2), 1u);
    EXPECT_EQ(places.admit(5, b, 3), std::nullopt);
    EXPECT_EQ(places.open(), 4);
    // Every place is taken, A and B hold two each: the longest-waiting of
    // both, unless it has been answered since.
    places.answered(2, 4);
    EXPECT_EQ(places.admit(6, c, 5), 3u);
    // B now holds one, A two: A gives way.
    EXPECT_EQ(places.admit(7, c, 6), 4u);
    // C holds its half and gives way to itself, though others waited longer.
    EXPECT_EQ(places.admit(8, c, 7), 6u);
    places.release(7);
    places.release(7);
    EXPECT_EQ(places.open(), 3);
    EXPECT_EQ(places.admit(9, b, 8), std::nullopt);

    // Of one place, one peer holds it all.
    metrics::ConnectionSlots one(1);
    EXPECT_EQ(one.mostPerPeer(), 1);
    EXPECT_EQ(one.admit(1, a, 0), std::nullopt);
    EXPECT_EQ(one.admit(2, b, 1), 1u);
}

// A listener that no limit of time closes a connection under, within a test.
struct Listening {
    explicit Listening(metrics::MetricsListener::Limits limits = {128, 600s, 600s})
        : listener({QHostAddress::LocalHost, 0}, record, limits) {}
    metrics::GatewayMetrics record{u"relay"_s, u"1.0"_s};
    metrics::MetricsListener listener;
};

// What an answer says, as a test reads it.
struct AnswerSeen {
    QByteArray statusLine;
    QByteArray fields; // the head after the status line
    QByteArray body;
};

AnswerSeen seen(const QByteArray& answer) {
    const qsizetype lineEnd = answer.indexOf("\r\n");
    const qsizetype headEnd = answer.indexOf("\r\n\r\n");
    if (lineEnd < 0 || headEnd < 0)
        return {};
    return {answer.left(lineEnd), answer.mid(lineEnd + 2, headEnd - lineEnd - 2),
            answer.mid(headEnd + 4)};
}

TEST(MetricsListener, HonoursConnectionCloseHttp10AndHead) {
    struct Case {
        const char* name;
        QByteArray request;
        bool head; // the answer has no body
        QByteArray statusLine;
        QByteArray field; // a field the answer holds
        bool closes;      // the listener closes the connection after the answer
    };
    const Case cases[] = {
        {"Connection: close", "GET /metrics HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n",
         false, "HTTP/1.1 200 OK", "Connection: close", true},
        {"HTTP/1.0", "GET /health HTTP/1.0\r\n\r\n", false, "HTTP/1.1 503 Service Unavailable",
         "Connection: close", true},
        {"HEAD", "HEAD /metrics HTTP/1.1\r\nHost: h\r\n\r\n", true, "HTTP/1.1 200 OK",
         "Content-Type: text/plain; version=0.0.4; charset=utf-8", false},
        {"HEAD of the health", "HEAD /health HTTP/1.1\r\n\r\n", true,
         "HTTP/1.1 503 Service Unavailable", "Connection: keep-alive", false},
        {"an unknown path", "GET /metricsx HTTP/1.1\r\n\r\n", false, "HTTP/1.1 404 Not Found",
         "Connection: keep-alive", false},
        {"another method", "DELETE /metrics HTTP/1.1\r\n\r\n", false,
         "HTTP/1.1 405 Method Not Allowed", "Allow: GET, HEAD", false},
        {"a body announced", "POST /health HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", false,
         "HTTP/1.1 405 Method Not Allowed", "Connection: close", true},
        {"no HTTP", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc", false, "HTTP/1.1 400 Bad Request",
         "Connection: close", true},
        {"a head too long",
         "GET /metrics HTTP/1.1\r\nCookie: " + QByteArray(16 * 1024, 'c') + "\r\n\r\n", false,
         "HTTP/1.1 431 Request Header Fields Too Large", "Connection: close", true},
    };
    Listening listening;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::RawConnection client(listening.listener.port());
        client.send(c.request);
        const AnswerSeen answer = seen(client.receiveAnswer(30s, c.head));
        EXPECT_EQ(answer.statusLine, c.statusLine);
        EXPECT_TRUE(answer.fields.contains(c.field)) << answer.fields.toStdString();
        const qsizetype length = answer.fields.indexOf("Content-Length: ");
        ASSERT_GE(length, 0);
        EXPECT_GT(answer.fields.mid(length + 16).split('\r').at(0).toInt(), 0);
        if (c.head) {
            EXPECT_TRUE(answer.body.isEmpty());
        }
        if (c.closes) {
            // No time limit runs out in this test: only the request closes it.
            EXPECT_TRUE(client.closedByPeer(30s));
            continue;
        }
        // Kept: the next request on it gets its answer, and nothing of a
        // body comes before that answer.
        client.send("GET /health HTTP/1.1\r\n\r\n");
        EXPECT_TRUE(client.receiveAnswer(30s).startsWith("HTTP/1.1 503 Service Unavailable\r\n"));
    }
}

TEST(MetricsListener, AnswersRequestsSentTogetherInTheirOrder) {
    Listening listening;
    testkit::RawConnection client(listening.listener.port());
    client.send("GET /health HTTP/1.1\r\n\r\nHEAD /metrics HTTP/1.1\r\n\r\n"
                "GET /nothing HTTP/1.1\r\n\r\nGET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n"
                "GET /health HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(client.receiveAnswer(30s).startsWith("HTTP/1.1 503 "));
    EXPECT_TRUE(client.receiveAnswer(30s, true).startsWith("HTTP/1.1 200 "));
    EXPECT_TRUE(client.receiveAnswer(30s).startsWith("HTTP/1.1 404 "));
    const AnswerSeen last = seen(client.receiveAnswer(30s));
    EXPECT_EQ(last.statusLine, "HTTP/1.1 200 OK");
    EXPECT_TRUE(testkit::MetricsPage(last.body).formatProblems().isEmpty());
    // The request after "Connection: close" gets no answer.
    EXPECT_TRUE(client.closedByPeer(30s));
}

TEST(MetricsListener, ARequestMustComeWholeWithinTheRequestLimit) {
    // A kept connection may be quiet for longer than a request may take.
    Listening listening({128, 600s, 2s});
    const int port = listening.listener.port();
    testkit::RawConnection silent(port);
    testkit::RawConnection trickling(port);
    testkit::RawConnection answered(port);
    answered.send("GET /health HTTP/1.1\r\n\r\n");
    ASSERT_FALSE(answered.receiveAnswer(30s).isEmpty());
    // A byte every 200 ms, far within any quiet time: a head that never ends.
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        const QByteArray request =
            "GET /metrics HTTP/1.1\r\n" + QByteArray("X-A: b\r\n").repeated(50);
        for (qsizetype i = 0; !done && i < request.size(); ++i) {
            trickling.send(request.mid(i, 1));
            std::this_thread::sleep_for(200ms);
        }
    });
    for (testkit::RawConnection* client : {&silent, &trickling}) {
        EXPECT_TRUE(client->receiveAnswer(60s).startsWith("HTTP/1.1 408 Request Timeout\r\n"));
        EXPECT_TRUE(client->closedByPeer(30s));
    }
    done = true;
    trickle.join();
    // The answered connection waits for its next request, which again has
    // the request limit to come whole.
    answered.send("GET /hea");
    EXPECT_TRUE(answered.receiveAnswer(60s).startsWith("HTTP/1.1 408 "));
    EXPECT_TRUE(answered.closedByPeer(30s));
}

TEST(MetricsListener, AScrapeGetsThroughWhile200SlowClientsHoldOn) {
    Listening listening(metrics::MetricsListener::Limits{});
    const int port = listening.listener.port();
    // Slow clients from the scrapes' own address, each a header byte at a
    // time, each connecting again as soon as it finds itself closed, for
    // about 12 s: more than the listener keeps, and each holding on longer
    // than the request limit.
    constexpr int slowClients = 200;
    const QByteArray request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: slow\r\n"
                               "X-Padding: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n\r\n";
    std::atomic<bool> done{false};
    std::atomic<int> reconnects{0};
    std::thread slow([&] {
        std::vector<std::unique_ptr<testkit::RawConnection>> clients;
        std::vector<qsizetype> sent(slowClients, 0);
        for (int i = 0; i < slowClients; ++i)
            clients.push_back(std::make_unique<testkit::RawConnection>(port));
        const auto end = std::chrono::steady_clock::now() + 12s;
        while (!done && std::chrono::steady_clock::now() < end) {
            for (int i = 0; i < slowClients && !done; ++i) {
                if (clients[i]->closedByPeer(0ms)) {
                    clients[i] = std::make_unique<testkit::RawConnection>(port);
                    sent[i] = 0;
                    ++reconnects;
                }
                if (sent[i] < request.size() - 2)
                    clients[i]->send(request.mid(sent[i]++, 1));
                // One client every 10 ms: each sends a byte every 2 s.
                std::this_thread::sleep_for(10ms);
            }
        }
    });
    std::this_thread::sleep_for(1s);
    int scrapes = 0;
    int answered = 0;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        ++scrapes;
        const testkit::HttpAnswer answer = testkit::httpGetLoopback(port, u"/metrics"_s);
        if (answer.status == 200 &&
            !testkit::MetricsPage(answer.body).value(u"sms_relay_cycles_total"_s))
            ADD_FAILURE() << "no page";
        answered += answer.status == 200;
        std::this_thread::sleep_for(250ms);
    }
    done = true;
    slow.join();
    EXPECT_EQ(answered, scrapes);
    EXPECT_GE(scrapes, 10);
    // The slow clients were closed (to make room, or at the request limit)
    // and came back.
    EXPECT_GT(reconnects.load(), slowClients);
}

} // namespace
