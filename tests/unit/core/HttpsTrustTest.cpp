// Requests to an https stub service with certificates made for the test: the
// CA file that SSL_CERT_FILE or CURL_CA_BUNDLE names, their precedence, and
// certificates that are refused before any request is written. The TLS
// handshake that relay-check makes takes the same trust and says why a
// certificate was refused.
#include "core/Exceptions.h"
#include "core/net/HttpClient.h"
#include "core/net/TlsTrust.h"
#include "testkit/StubSmsService.h"
#include "testkit/TestCertificates.h"
#include "testkit/TestEnvironment.h"

#include <QUrl>
#include <gtest/gtest.h>
#include <optional>

namespace {

using Outcome = core::TlsHandshake::Outcome;
using Server = testkit::TestCertificates::Server;
using namespace std::chrono_literals;

// Which file a variable names.
enum class Named { Unset, Empty, Ca, OtherCa, Missing };

// One combination of the two variables, the service's certificate and the host asked for, with the
// result expected from both the request and the bare handshake.
struct TrustCase {
    const char* name;
    Named sslCertFile;
    Named curlCaBundle;
    Server server;
    const char* host;
    Outcome outcome;
    const char* refusal; // a part of the request's message; nullptr when it is answered
};

void PrintTo(const TrustCase& c, std::ostream* os) {
    *os << c.name;
}

// Made on first use and then shared by the tests in this process. As a static it lives until the
// process ends, so the paths it hands out stay usable in every test.
const testkit::TestCertificates& certificates() {
    static const testkit::TestCertificates made;
    return made;
}

// Built from the real CA file's path, so the folder exists and only the file is absent. The case
// for a missing file looks for the end of this name in the message.
QString missingFile() {
    return certificates().caFile() + QStringLiteral(".missing");
}

// Unset and Empty both give an empty array here; NamedVariable tells them apart by whether it sets
// the variable. With no default label, a compiler can warn when a new enumerator is not handled.
QByteArray fileOf(Named named) {
    switch (named) {
    case Named::Ca:
        return certificates().caFile().toUtf8();
    case Named::OtherCa:
        return certificates().otherCaFile().toUtf8();
    case Named::Missing:
        return missingFile().toUtf8();
    case Named::Unset:
    case Named::Empty:
        break;
    }
    return {};
}

// Sets the variable for the test: unset, set but empty, or naming a file.
class NamedVariable {
public:
    // restore_ is built before the body runs, so it is in place when the value changes. Unset
    // stops there, while Empty still calls qputenv, which on Unix leaves the variable present with
    // no text.
    NamedVariable(const char* name, Named named)
        : restore_(name, {}) {
        if (named != Named::Unset)
            qputenv(name, fileOf(named));
    }

private:
    testkit::ScopedEnvironment restore_;
};

class HttpsTrust : public testing::TestWithParam<TrustCase> {};

TEST_P(HttpsTrust, OnlyATrustedCertificateForTheHostGetsARequest) {
    const TrustCase& c = GetParam();
    // Both variables are held by named objects so that they last through the request and the
    // handshake; a temporary would be gone at the end of its statement.
    const NamedVariable sslCertFile("SSL_CERT_FILE", c.sslCertFile);
    const NamedVariable curlCaBundle("CURL_CA_BUNDLE", c.curlCaBundle);
    testkit::StubSmsService service(certificates().server(c.server));
    service.respondWith(200, "0,sent");
    QUrl url(service.baseUrl() + QStringLiteral("/sys_port/gateway/?id=a&pwd=secret"));
    // Only the host is replaced and the port stays, so the same service is reached under the name
    // that its certificate is checked against.
    url.setHost(QString::fromLatin1(c.host));

    if (!c.refusal) {
        const core::HttpResponse response = core::httpGet(url.toString());
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, QByteArray("0,sent"));
        // This count is the baseline for the check after the handshake, which expects it
        // unchanged.
        EXPECT_EQ(service.requestCount(), 1u);
    } else {
        try {
            core::httpGet(url.toString());
            ADD_FAILURE() << "the request was answered";
        } catch (const EHttpError& failure) {
            EXPECT_TRUE(failure.message().contains(QString::fromLatin1(c.refusal)))
                << failure.message().toStdString();
            // The password in the query must not reach the message, although the URL it belongs to
            // is the one that failed.
            EXPECT_FALSE(failure.message().contains(QStringLiteral("secret")));
        }
        // An exception alone would not show when the refusal came. A count of zero shows that the
        // query with its password was not delivered.
        EXPECT_EQ(service.requestCount(), 0u) << "a request reached the service";
    }

    // The handshake runs under the same variables and against the same service, so its outcome can
    // be compared with what the request met.
    const core::TlsHandshake handshake = core::tlsHandshake(url.host(), url.port(), 30s);
    EXPECT_EQ(handshake.outcome, c.outcome) << handshake.detail.toStdString();
    if (c.outcome != Outcome::CaFileUnusable) {
        // The certificate is named even when it was refused.
        EXPECT_TRUE(handshake.certificate.contains(QStringLiteral("issued by")))
            << handshake.certificate.toStdString();
    }
    EXPECT_EQ(service.requestCount(), c.refusal ? 0u : 1u) << "the handshake sent a request";
}

// Swapping the two CA files between the variables shows that CURL_CA_BUNDLE replaces SSL_CERT_FILE
// and is not merged with it: the right CA in SSL_CERT_FILE does not help when CURL_CA_BUNDLE names
// the wrong one. The refusal texts are partly the wording of libcurl and OpenSSL, so another TLS
// library would need other fragments.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpsTrust,
    testing::Values(TrustCase{"SslCertFileNamesTheCa", Named::Ca, Named::Unset, Server::Valid,
                              "127.0.0.1", Outcome::Verified, nullptr},
                    TrustCase{"CurlCaBundleNamesTheCa", Named::Unset, Named::Ca, Server::Valid,
                              "127.0.0.1", Outcome::Verified, nullptr},
                    TrustCase{"TheHostByItsDnsName", Named::Ca, Named::Unset, Server::Valid,
                              "localhost", Outcome::Verified, nullptr},
                    TrustCase{"CurlCaBundleComesBeforeSslCertFile", Named::OtherCa, Named::Ca,
                              Server::Valid, "127.0.0.1", Outcome::Verified, nullptr},
                    TrustCase{"CurlCaBundleComesFirstAlsoWhenItNamesTheWrongCa", Named::Ca,
                              Named::OtherCa, Server::Valid, "127.0.0.1", Outcome::UnknownIssuer,
                              "unable to get local issuer certificate"},
                    TrustCase{"AnEmptyCurlCaBundleCountsAsUnset", Named::Ca, Named::Empty,
                              Server::Valid, "127.0.0.1", Outcome::Verified, nullptr},
                    TrustCase{"TheSystemStoreDoesNotTrustAPrivateCa", Named::Unset, Named::Unset,
                              Server::Valid, "127.0.0.1", Outcome::UnknownIssuer,
                              "unable to get local issuer certificate"},
                    TrustCase{"ACertificateForAnotherName", Named::Ca, Named::Unset,
                              Server::WrongName, "127.0.0.1", Outcome::NameMismatch,
                              "no alternative certificate subject name"},
                    TrustCase{"AnExpiredCertificate", Named::Ca, Named::Unset, Server::Expired,
                              "127.0.0.1", Outcome::Expired, "certificate has expired"},
                    TrustCase{"ACaFileThatIsNotThere", Named::Missing, Named::Unset, Server::Valid,
                              "127.0.0.1", Outcome::CaFileUnusable, "ca.pem.missing"}),
    [](const testing::TestParamInfo<TrustCase>& each) { return std::string(each.param.name); });

// The inner blocks end the life of each pair of variables before the next pair is set, so no
// setting carries over from one check to another.
TEST(HttpsTrust, TheChoiceNamesItsFileAndVariableOrTheSystemStore) {
    {
        const NamedVariable sslCertFile("SSL_CERT_FILE", Named::Ca);
        const NamedVariable curlCaBundle("CURL_CA_BUNDLE", Named::Unset);
        EXPECT_EQ(core::describeCaChoice(core::caChoice()),
                  QStringLiteral("the CA file %1 (SSL_CERT_FILE)").arg(certificates().caFile()));
    }
    {
        const NamedVariable sslCertFile("SSL_CERT_FILE", Named::Ca);
        const NamedVariable curlCaBundle("CURL_CA_BUNDLE", Named::OtherCa);
        EXPECT_EQ(
            core::describeCaChoice(core::caChoice()),
            QStringLiteral("the CA file %1 (CURL_CA_BUNDLE)").arg(certificates().otherCaFile()));
    }
    // An empty SSL_CERT_FILE counts as unset, like an empty CURL_CA_BUNDLE in the cases above, and
    // the choice falls to the system store.
    const NamedVariable sslCertFile("SSL_CERT_FILE", Named::Empty);
    const NamedVariable curlCaBundle("CURL_CA_BUNDLE", Named::Unset);
    EXPECT_EQ(core::caChoice().variable, QString());
    EXPECT_EQ(core::describeCaChoice(core::caChoice()),
              QStringLiteral("the system's CA store (/etc/ssl/certs/ca-certificates.crt, "
                             "/etc/ssl/certs)"));
}

// A redirect to https is verified like a first request.
TEST(HttpsTrust, ARedirectToAnUntrustedServiceGetsNoRequest) {
    const NamedVariable sslCertFile("SSL_CERT_FILE", Named::Ca);
    // The CA is trusted here, so the expired date is what stands against this certificate. It is
    // declared before the plain service, whose responder holds a reference to it, and so outlives
    // that service.
    testkit::StubSmsService expired(certificates().server(Server::Expired));
    testkit::StubSmsService plain;
    plain.setResponder([&](const httplib::Request&, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location",
                            (expired.baseUrl() + QStringLiteral("/moved")).toStdString());
    });
    EXPECT_THROW(core::httpGet(plain.baseUrl() + QStringLiteral("/start")), EHttpError);
    // One request at the plain service shows that the redirect was handed out, so the failure
    // comes from the second hop and not from the first.
    EXPECT_EQ(plain.requestCount(), 1u);
    EXPECT_EQ(expired.requestCount(), 0u);
}

} // namespace
