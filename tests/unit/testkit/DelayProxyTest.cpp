// The delay proxy that the distance benchmark puts between a gateway and the
// stub service: it relays http and https byte for byte, counts each
// connection it accepted, and ends the connections under way when it ends.
#include "testkit/DelayProxy.h"
#include "core/Exceptions.h"
#include "core/net/HttpClient.h"
#include "testkit/StubSmsService.h"
#include "testkit/TestCertificates.h"
#include "testkit/TestEnvironment.h"

#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

QString throughProxy(const testkit::StubSmsService& service, const testkit::DelayProxy& proxy) {
    return service.baseUrl().replace(QString::number(service.port()),
                                     QString::number(proxy.port())) +
           QStringLiteral("/sys_port/gateway/?id=a");
}

// A body of many chunks, each byte telling where it stands.
std::string longBody() {
    std::string body(512 * 1024, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = char('a' + (i * 7 + i / 4096) % 26);
    return body;
}

TEST(DelayProxy, RelaysHttpAndHttpsWholeAndCountsEachConnection) {
    const testkit::TestCertificates certificates;
    const testkit::ScopedEnvironment ca("SSL_CERT_FILE", certificates.caFile().toUtf8());
    testkit::StubSmsService plain;
    testkit::StubSmsService tls(certificates.server(testkit::TestCertificates::Server::Valid));
    const std::string body = longBody();
    for (testkit::StubSmsService* service : {&plain, &tls}) {
        service->respondWith(200, body);
        const testkit::DelayProxy proxy(service->port(), 4ms);
        for (int i = 0; i < 3; ++i) {
            const core::HttpResponse response = core::httpGet(throughProxy(*service, proxy));
            EXPECT_EQ(response.status, 200) << service->baseUrl().toStdString();
            EXPECT_TRUE(response.body == QByteArray::fromStdString(body))
                << service->baseUrl().toStdString() << ": the body came back changed";
        }
        EXPECT_EQ(service->requestCount(), 3u);
        // Each request of the client opens a connection of its own.
        EXPECT_EQ(proxy.connectionsAccepted(), 3u);
    }
}

TEST(DelayProxy, EndingItEndsTheConnectionsUnderWay) {
    testkit::StubSmsService service;
    service.holdAnswers("late", 60s);
    auto proxy = std::make_unique<testkit::DelayProxy>(service.port(), 2ms);
    const QString url = throughProxy(service, *proxy);
    auto request = std::async(std::launch::async, [url] {
        try {
            core::httpGet(url);
            return QStringLiteral("answered");
        } catch (const EHttpError& failure) {
            return failure.message();
        }
    });
    for (int i = 0; i < 3000 && service.requestCount() == 0; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(service.requestCount(), 1u);
    proxy.reset();
    ASSERT_EQ(request.wait_for(30s), std::future_status::ready);
    EXPECT_NE(request.get(), QStringLiteral("answered"));
    service.releaseHeldAnswers();
}

} // namespace
