#pragma once

#include <QString>
#include <QTemporaryDir>

namespace testkit {

// A server's certificate and its private key, as PEM files.
struct ServerIdentity {
    QString certificateFile;
    QString keyFile;
};

// Certificates made afresh for a test, in a temporary folder that goes with
// the object (nothing of it is committed or kept): a private CA, the server
// certificates it signed, and a second CA that signed none of them. Keys are
// P-256, signatures SHA-256.
class TestCertificates {
public:
    enum class Server {
        Valid,     // for 127.0.0.1 and localhost, valid from yesterday for a year
        WrongName, // for elsewhere.invalid only
        Expired,   // for 127.0.0.1 and localhost, its validity over since yesterday
    };

    TestCertificates(); // throws std::runtime_error when OpenSSL fails
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    // The private CA's certificate: what an operator names in SSL_CERT_FILE.
    QString caFile() const;
    // A CA that issued none of the servers' certificates.
    QString otherCaFile() const;
    ServerIdentity server(Server which) const;

private:
    QTemporaryDir folder_;
};

} // namespace testkit
