/*
 * Chooses the CA file from the environment, puts that trust on curl handles, and probes a
 * service's TLS handshake to explain its result. The probe connects with setTrust() in force and
 * turns libcurl's result code, and for a refused certificate OpenSSL's verdict, into an outcome.
 * Only a refused certificate leads to a second handshake, which reads what the service presented
 * and leaves the outcome as it is.
 */
#include "core/net/TlsTrust.h"

#include "core/net/EasyHandle.h"

#include <QFile>
#include <QHash>
#include <QStringList>
#include <QUrl>
#include <curl/curl.h>
#include <openssl/x509_vfy.h>

namespace core {

namespace {

// libcurl's default CA file and folder, as a fresh handle reports them.
QString systemStore() {
    // A fresh handle carries libcurl's defaults, as setTrust() has not touched it. A place that
    // libcurl does not report is left out, so the text may name one, both or none.
    const EasyHandle handle = easyHandle();
    QStringList places;
    for (const CURLINFO info : {CURLINFO_CAINFO, CURLINFO_CAPATH}) {
        char* place = nullptr;
        if (handle && curl_easy_getinfo(handle.get(), info, &place) == CURLE_OK && place)
            places << QString::fromLocal8Bit(place);
    }
    return places.join(QStringLiteral(", "));
}

// What OpenSSL's verification said, in the handshake's terms.
TlsHandshake::Outcome refusalOf(long verifyResult) {
    // libcurl checks the host name itself once OpenSSL has accepted the
    // chain, and records OpenSSL's result only after that check: a refused
    // name leaves its starting value, !X509_V_OK (1), in place.
    if (verifyResult == X509_V_OK || verifyResult == !X509_V_OK)
        return TlsHandshake::Outcome::NameMismatch;
    switch (verifyResult) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return TlsHandshake::Outcome::Expired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return TlsHandshake::Outcome::NotYetValid;
    // These five share one meaning: the chain could not be followed to a CA that is trusted here.
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return TlsHandshake::Outcome::UnknownIssuer;
    default:
        return TlsHandshake::Outcome::OtherRefusal;
    }
}

// A handshake's handle, connecting only: no request follows it.
EasyHandle handshakeHandle(const QString& host, int port, std::chrono::milliseconds timeout,
                           char* error) {
    EasyHandle handle = easyHandle();
    // The empty handle goes back to the caller, which has to test it before setting more options.
    if (!handle)
        return handle;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPort(port);
    url.setPath(QStringLiteral("/"));
    const QByteArray target = url.toEncoded();
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, target.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Both limits get the same value, so connecting and the TLS handshake together stay within one
    // timeout. To libcurl a 0 here would mean its default connect limit and no overall limit.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(timeout.count()));
    // libcurl keeps this pointer, unlike the URL, which it copies: the buffer has to outlive the
    // handle.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    return handle;
}

// The first certificate's fields that say what it is, from libcurl's
// certificate information ("Subject:CN = x" and so on).
QString certificateText(CURL* handle) {
    curl_certinfo* info = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_CERTINFO, &info) != CURLE_OK || !info ||
        info->num_of_certs < 1)
        return {};
    QHash<QString, QString> fields;
    // Entry 0 is the service's own certificate; those of its issuers follow it.
    for (const curl_slist* field = info->certinfo[0]; field; field = field->next) {
        const QString line = QString::fromUtf8(field->data);
        // Only the first colon splits, so a time such as "Start date:Jan 1 00:00:00 2030 GMT"
        // keeps its own colons in the value.
        const qsizetype colon = line.indexOf(u':');
        fields.insert(line.left(colon), line.mid(colon + 1).trimmed());
    }
    // All five values go into one arg() call, which replaces the places in a single pass: a "%1"
    // inside a certificate's field stays as it is.
    return QStringLiteral("subject \"%1\", names %2, issued by \"%3\", valid from %4 until %5")
        .arg(
            fields.value(QStringLiteral("Subject")),
            fields.value(QStringLiteral("X509v3 Subject Alternative Name"), QStringLiteral("none")),
            fields.value(QStringLiteral("Issuer")), fields.value(QStringLiteral("Start date")),
            fields.value(QStringLiteral("Expire date")));
}

// What the service presents, whoever vouches for it.
QString presentedCertificate(const QString& host, int port, std::chrono::milliseconds timeout) {
    char error[CURL_ERROR_SIZE] = {};
    const EasyHandle handle = handshakeHandle(host, port, timeout, error);
    if (!handle)
        return {};
    // With the checks on, this handshake would be refused like the first and show nothing. The
    // handle is local and connects only, so the setting reaches no request.
    curl_easy_setopt(handle.get(), CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(handle.get(), CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(handle.get(), CURLOPT_CERTINFO, 1L);
    if (curl_easy_perform(handle.get()) != CURLE_OK)
        return {};
    return certificateText(handle.get());
}

} // namespace

CaChoice caChoice() {
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        // The file is not opened here; one that cannot be used shows up in the handshake, as
        // CaFileUnusable.
        const QString file = qEnvironmentVariable(name);
        if (!file.isEmpty())
            return {file, QString::fromLatin1(name)};
    }
    return {};
}

QString describeCaChoice(const CaChoice& choice) {
    if (choice.file.isEmpty())
        return QStringLiteral("the system's CA store (%1)").arg(systemStore());
    return QStringLiteral("the CA file %1 (%2)").arg(choice.file, choice.variable);
}

void setTrust(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // This is the lowest version accepted, not the only one: TLS 1.3 can still be agreed on.
    curl_easy_setopt(handle, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    const CaChoice choice = caChoice();
    // Without a named file the option stays untouched, which leaves libcurl's default store in
    // force.
    if (!choice.file.isEmpty()) {
        const QByteArray file = QFile::encodeName(choice.file);
        curl_easy_setopt(handle, CURLOPT_CAINFO, file.constData()); // libcurl copies the string
    }
}

TlsHandshake tlsHandshake(const QString& host, int port, std::chrono::milliseconds timeout) {
    TlsHandshake result;
    // Declared before the handle, so that it is destroyed after it.
    char error[CURL_ERROR_SIZE] = {};
    const EasyHandle handle = handshakeHandle(host, port, timeout, error);
    if (!handle) {
        result.detail = QStringLiteral("Cannot create an HTTP client");
        return result;
    }
    setTrust(handle.get());
    // Has to be set before the handshake, as libcurl gathers the certificate's fields while
    // connecting.
    curl_easy_setopt(handle.get(), CURLOPT_CERTINFO, 1L);
    const CURLcode rc = curl_easy_perform(handle.get());
    if (rc == CURLE_OK) {
        result.outcome = TlsHandshake::Outcome::Verified;
        result.certificate = certificateText(handle.get());
        return result;
    }
    // The buffer stays empty when libcurl has nothing specific to say; the code's general text
    // stands in then.
    result.detail = QString::fromUtf8(error[0] ? error : curl_easy_strerror(rc));
    // Only a refused certificate leaves this switch by break and goes on to the second handshake,
    // which has a timeout of its own: a refusal can take about twice the given time.
    switch (rc) {
    case CURLE_PEER_FAILED_VERIFICATION: {
        long verifyResult = X509_V_OK;
        curl_easy_getinfo(handle.get(), CURLINFO_SSL_VERIFYRESULT, &verifyResult);
        result.outcome = refusalOf(verifyResult);
        break;
    }
    case CURLE_SSL_CACERT_BADFILE:
        result.outcome = TlsHandshake::Outcome::CaFileUnusable;
        return result;
    default:
        result.outcome = TlsHandshake::Outcome::NoHandshake;
        return result;
    }
    // A refused certificate's own handshake gave no information about it.
    result.certificate = presentedCertificate(host, port, timeout);
    return result;
}

} // namespace core
