// multi-relay, the program, sending to an https stub service whose
// certificates were made for the test: the operator's CA, named by
// SSL_CERT_FILE or CURL_CA_BUNDLE, lets the message through; a certificate
// that no named CA issued, one for another name and an expired one get no
// request at all, and standard error names the refusal.
#include "testkit/StubSmsService.h"
#include "testkit/TestCertificates.h"
#include "tests/system/HeadlessProgram.h"
#include "tests/system/MultiRelayFolder.h"

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int generousMs = 60000;

using Server = testkit::TestCertificates::Server;

struct HttpsCase {
    const char* name;
    Server server;
    const char* sslCertFile;  // "ca", "other" or nullptr (unset)
    const char* curlCaBundle; // likewise
    const char* refusal;      // in the note on standard error; nullptr: the message goes out
};

void PrintTo(const HttpsCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpsGateway : public testing::TestWithParam<HttpsCase> {};

TEST_P(HttpsGateway, OnlyACertificateTheNamedCaIssuedForTheHostGetsTheMessage) {
    const HttpsCase& c = GetParam();
    const testkit::TestCertificates certificates;
    testkit::StubSmsService stub(certificates.server(c.server));
    stub.respondWith(200, "0,sent");
    MultiRelayFolder gateway(u"send_speed=2\nSMSGateway="_s + stub.baseUrl() +
                             u"/sys_port/gateway/\n"_s);
    gateway.queue().insert({});

    // The caller's proxies and CA files (this machine sets some) are gone:
    // the test's main removed them.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const auto fileOf = [&](const char* named) {
        return std::string(named) == "ca" ? certificates.caFile() : certificates.otherCaFile();
    };
    if (c.sslCertFile)
        environment.insert(u"SSL_CERT_FILE"_s, fileOf(c.sslCertFile));
    if (c.curlCaBundle)
        environment.insert(u"CURL_CA_BUNDLE"_s, fileOf(c.curlCaBundle));

    HeadlessProgram relay(gateway.program(), environment);
    if (!c.refusal) {
        ASSERT_TRUE(relay.waitForLine(echoedLine(u"acct/返回状态:0,sent"_s), generousMs))
            << relay.transcript().toStdString();
        ASSERT_EQ(stub.requestCount(), 1u);
        EXPECT_EQ(stub.requests()[0].target.rfind("/sys_port/gateway/?id=acct&pwd=secret&", 0), 0u)
            << stub.requests()[0].target;
        return;
    }
    ASSERT_TRUE(relay.waitForLine(echoedLine(u"与网关通信失败：地址如下："_s), generousMs))
        << relay.transcript().toStdString();
    EXPECT_TRUE(relay.waitForErrorLine(
        noteLine(u"multi-relay"_s, u"SMS service cannot be reached: .*"_s +
                                       QRegularExpression::escape(QString::fromLatin1(c.refusal)) +
                                       u".*; the queue is held, .*"_s),
        generousMs))
        << relay.transcript().toStdString();
    EXPECT_EQ(stub.requestCount(), 0u) << "a request went through a refused handshake";
    EXPECT_EQ(gateway.queue().rows(u"SELECT vtag, sendvtag FROM sendlist"_s),
              QStringList{u"0|as inserted"_s})
        << "a refused certificate takes no row";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpsGateway,
    testing::Values(HttpsCase{"TheOperatorsCaInSslCertFile", Server::Valid, "ca", nullptr, nullptr},
                    HttpsCase{"CurlCaBundleComesBeforeSslCertFile", Server::Valid, "other", "ca",
                              nullptr},
                    HttpsCase{"NoCaNamed", Server::Valid, nullptr, nullptr,
                              "unable to get local issuer certificate"},
                    HttpsCase{"CurlCaBundleNamesAnotherCa", Server::Valid, "ca", "other",
                              "unable to get local issuer certificate"},
                    HttpsCase{"ACertificateForAnotherName", Server::WrongName, "ca", nullptr,
                              "no alternative certificate subject name matches target host name"},
                    HttpsCase{"AnExpiredCertificate", Server::Expired, "ca", nullptr,
                              "certificate has expired"}),
    [](const testing::TestParamInfo<HttpsCase>& each) { return std::string(each.param.name); });

} // namespace
