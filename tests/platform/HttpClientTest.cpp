#include "HttpClient.h"
#include "Exceptions.h"
#include "StubSmsService.h"

#include <gtest/gtest.h>

namespace {

TEST(HttpClient, GetGivesStatusBodyAndContentType) {
    StubSmsService service;
    service.respondWith(404, "missing", "text/html; charset=gbk");
    const HttpResponse response = httpGet(service.baseUrl() + QStringLiteral("/a?x=1"));
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, QByteArray("missing"));
    EXPECT_EQ(response.contentType, QByteArray("text/html; charset=gbk"));
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].method, "GET");
    EXPECT_EQ(service.requests()[0].target, "/a?x=1");
    EXPECT_TRUE(service.requests()[0].body.empty());
}

TEST(HttpClient, GetFollowsRedirects) {
    StubSmsService service;
    service.setResponder([](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/final") {
            response.set_content("arrived", "text/plain");
        } else {
            response.status = 302;
            response.set_header("Location", "/final");
        }
    });
    const HttpResponse response = httpGet(service.baseUrl() + QStringLiteral("/start"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, QByteArray("arrived"));
}

TEST(HttpClient, GetWithoutAnAnswerRaisesWithoutShowingTheQuery) {
    const QString url = QStringLiteral("http://127.0.0.1:%1/?pwd=secret").arg(closedLoopbackPort());
    try {
        httpGet(url);
        FAIL() << "no failure";
    } catch (const EHttpError& failure) {
        EXPECT_FALSE(failure.message().isEmpty());
        EXPECT_FALSE(failure.message().contains(QStringLiteral("secret")));
    }
    EXPECT_THROW(httpGet(QStringLiteral("http://no-such-host.invalid/")), EHttpError);
    EXPECT_THROW(httpGet(QStringLiteral("file:///etc/passwd")), EHttpError);
}

TEST(HttpClient, PostSendsHttp10WithTheContentTypeAndAnEmptyBody) {
    StubSmsService service;
    service.respondWith(200, "a|b<br>", "text/html");
    const QByteArray body = httpPostEmpty(service.baseUrl() + QStringLiteral("/mo.asp?id=u&pwd=p"),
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
    StubSmsService service;
    for (const int status : {302, 404, 500}) {
        service.respondWith(status, "no");
        try {
            httpPostEmpty(service.baseUrl(), "application/x-www-form-urlencoded");
            FAIL() << status;
        } catch (const EHttpError& failure) {
            EXPECT_TRUE(failure.message().startsWith(QStringLiteral("HTTP/1.")))
                << failure.message().toStdString();
            EXPECT_TRUE(failure.message().contains(QString::number(status)));
        }
    }
    service.respondWith(204, "");
    EXPECT_EQ(httpPostEmpty(service.baseUrl(), "text/plain"), QByteArray());
    EXPECT_THROW(httpPostEmpty(QStringLiteral("http://127.0.0.1:%1/").arg(closedLoopbackPort()),
                               "text/plain"),
                 EHttpError);
}

TEST(HttpClient, DecodesBodiesByCharsetThenUtf8ThenAnsi) {
    EXPECT_EQ(decodeBody("\xd6\xd0", "text/plain; charset=GBK"), QStringLiteral("中"));
    EXPECT_EQ(decodeBody("\xd6\xd0", "text/plain; charset=\"gb2312\"; x=y"), QStringLiteral("中"));
    EXPECT_EQ(decodeBody("\xe4\xb8\xad", "text/plain"), QStringLiteral("中"));
    EXPECT_EQ(decodeBody("\xd6\xd0", "text/plain"), QStringLiteral("中"));
    EXPECT_EQ(decodeBody("\xd6\xd0", "text/plain; charset=unknown-set"), QStringLiteral("中"));
}

} // namespace
