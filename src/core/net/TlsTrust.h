#pragma once

#include <QString>
#include <chrono>

// libcurl's easy handle, as <curl/curl.h> declares it.
using CURL = void;

namespace core {

// Which certificate authorities vouch for an https service, and a TLS
// handshake made with that trust.
//
// Every request verifies the service's certificate and that it names the
// host of the URL; neither check can be turned off. The CA certificates come
// from a PEM file that the environment names, as curl's command-line tool
// (7.88) takes them: CURL_CA_BUNDLE first, else SSL_CERT_FILE; a variable that
// is set but empty counts as unset, as curl_getenv treats it. With neither,
// libcurl's own default applies: the system's store
// (/etc/ssl/certs/ca-certificates.crt and the hashed folder /etc/ssl/certs on
// Debian). A named file is used in addition to the system's hashed folder, as
// in curl's tool. curl's tool also reads a folder from SSL_CERT_DIR; the
// programs do not.

struct CaChoice {
    QString file;     // the PEM file named by the environment; empty: the system's store
    QString variable; // CURL_CA_BUNDLE or SSL_CERT_FILE; empty with the system's store
};

// The choice that the environment makes now.
CaChoice caChoice();

// For messages: "the CA file /x/ca.pem (SSL_CERT_FILE)", or "the system's CA
// store (/etc/ssl/certs/ca-certificates.crt, /etc/ssl/certs)".
QString describeCaChoice(const CaChoice& choice);

// Sets the trust on a handle: peer and host name verified, TLS 1.2 at least,
// and the CA file that caChoice() names. Every request's handle gets it.
void setTrust(CURL* handle);

// A TLS handshake with an https service, through the proxy that the
// environment names for it, as a request would make it; no request is sent.
struct TlsHandshake {
    enum class Outcome {
        Verified,       // the certificate is trusted and names the host
        Expired,        // its validity ended
        NotYetValid,    // its validity has not begun
        UnknownIssuer,  // no trusted CA issued it (a self-signed one included)
        NameMismatch,   // trusted, but for other names than the host
        OtherRefusal,   // refused for another reason (revoked, a bad signature...)
        CaFileUnusable, // the named CA file cannot be read or holds no certificate
        NoHandshake,    // no TLS connection was made (connect, proxy, protocol)
    };
    Outcome outcome = Outcome::NoHandshake;
    QString detail; // libcurl's message when the handshake failed
    // What the service presented, read in a second handshake that verifies
    // nothing and sends nothing: subject, names, issuer and validity. Empty
    // when no certificate came.
    QString certificate;
};
TlsHandshake tlsHandshake(const QString& host, int port, std::chrono::milliseconds timeout);

} // namespace core
