/*
 * Builds a small certificate hierarchy with OpenSSL and leaves it on disk as PEM files. The
 * constructor drives the work: it makes two self-signed CAs, then has the first one sign a
 * certificate for each server case, with makeCertificate serving both kinds. The path methods
 * derive file names from fixed strings, so the constructor writes exactly where callers later
 * look. Keys and certificates live in memory only during construction; the temporary folder is the
 * sole state kept. Failed checks go through require and surface as an exception.
 */
#include "testkit/TestCertificates.h"

#include <QFile>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <string>

namespace testkit {

namespace {

// In seconds and of type long, because X509_gmtime_adj takes its offset that way.
constexpr long day = 24L * 60 * 60;

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};

// Callers pass a comparison rather than the raw result, since OpenSSL reports success in different
// ways: a non-null pointer, 1, or a positive length.
void require(bool done, const char* what) {
    if (!done)
        throw std::runtime_error(std::string("making the test certificates: ") + what);
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"));
    require(key != nullptr, "no P-256 key");
    return key;
}

// An issuer's certificate and key; a self-signed CA is its own.
struct Issuer {
    // Both pointers are borrowed, so the owning Certificate and Key must outlive the Issuer.
    X509* certificate;
    EVP_PKEY* key;
};

// The value uses OpenSSL's configuration syntax, such as "critical,CA:TRUE", and doubles as the
// error text when the extension cannot be made or added.
void addExtension(X509* certificate, X509V3_CTX& context, int nid, const char* value) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, value);
    // X509_add_ext stores a copy (-1 appends it at the end), so the extension made here still has
    // to be freed below.
    require(X509_add_ext(certificate, extension, -1) == 1, value);
    X509_EXTENSION_free(extension);
}

struct Shape {
    const char* commonName;
    // Also selects the kind of certificate: with names it gets a server's extensions, without them
    // a CA's.
    const char* names; // subjectAltName; nullptr for a CA
    // Negative values lie in the past: -30 * day to -day is a period that ended yesterday.
    long validFrom;    // seconds from now
    long validUntil;
};

// A certificate for the key, signed by the issuer, or by the key itself
// when there is none.
Certificate makeCertificate(const Shape& shape, EVP_PKEY* key, const Issuer* issuer, long serial) {
    Certificate certificate(X509_new());
    X509* c = certificate.get();
    require(c != nullptr, "no certificate");
    // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
    X509_gmtime_adj(X509_getm_notBefore(c), shape.validFrom);
    X509_gmtime_adj(X509_getm_notAfter(c), shape.validUntil);
    // Has to come before the extensions, because the subject key identifier is a hash of this key.
    require(X509_set_pubkey(c, key) == 1, "public key");
    X509_NAME* subject = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("sms relay tests"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(shape.commonName), -1, -1, 0);
    // Without an issuer the certificate refers to itself. Its subject must therefore be complete
    // by now, as the next line copies it into the issuer name.
    X509* issuerCertificate = issuer ? issuer->certificate : c;
    X509_set_issuer_name(c, X509_get_subject_name(issuerCertificate));

    X509V3_CTX context;
    // The context tells the extension code which certificates to read: "hash" takes the subject's
    // public key, "keyid" the issuer's subject key identifier.
    X509V3_set_ctx(&context, issuerCertificate, c, nullptr, nullptr, 0);
    addExtension(c, context, NID_subject_key_identifier, "hash");
    // Works because the issuer's certificate was finished earlier and already carries its own key
    // identifier.
    if (issuer)
        addExtension(c, context, NID_authority_key_identifier, "keyid:always");
    if (shape.names) {
        addExtension(c, context, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(c, context, NID_key_usage, "critical,digitalSignature");
        addExtension(c, context, NID_ext_key_usage, "serverAuth");
        addExtension(c, context, NID_subject_alt_name, shape.names);
    } else {
        addExtension(c, context, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(c, context, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // Comes last, because the signature covers the fields and extensions set above; a later change
    // would invalidate it. X509_sign returns the signature's length, hence the test for more than
    // 0.
    require(X509_sign(c, issuer ? issuer->key : key, EVP_sha256()) > 0, "signature");
    return certificate;
}

// The caller owns the BIO; releasing it closes the file.
std::unique_ptr<BIO, BioDeleter> openForWriting(const QString& path) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_file(QFile::encodeName(path).constData(), "w"));
    require(bio != nullptr, "a file in the temporary folder");
    return bio;
}

void writeCertificate(X509* certificate, const QString& path) {
    // The temporary BIO lives until the end of this statement, so the file is closed by the time
    // the function returns.
    require(PEM_write_bio_X509(openForWriting(path).get(), certificate) == 1, "certificate file");
}

void writeKey(EVP_PKEY* key, const QString& path) {
    // The null cipher writes the key unencrypted, so a server can load it without a passphrase.
    require(PEM_write_bio_PrivateKey(openForWriting(path).get(), key, nullptr, nullptr, 0, nullptr,
                                     nullptr) == 1,
            "key file");
}

const char* baseName(TestCertificates::Server which) {
    switch (which) {
    case TestCertificates::Server::Valid:
        return "valid";
    case TestCertificates::Server::WrongName:
        return "wrong-name";
    case TestCertificates::Server::Expired:
        return "expired";
    }
    return "";
}

} // namespace

TestCertificates::TestCertificates() {
    // Checked first, since the file paths below are built from this folder.
    require(folder_.isValid(), "no temporary folder");
    const Key caKey = newKey();
    const Certificate ca =
        makeCertificate({"sms relay test CA", nullptr, -day, 365 * day}, caKey.get(), nullptr, 1);
    writeCertificate(ca.get(), caFile());
    // This CA has its own key, name and serial number, so trusting it does not make the servers'
    // certificates verify.
    const Key otherKey = newKey();
    writeCertificate(
        makeCertificate({"another test CA", nullptr, -day, 365 * day}, otherKey.get(), nullptr, 2)
            .get(),
        otherCaFile());

    const Issuer issuer{ca.get(), caKey.get()};
    const struct {
        Server which;
        Shape shape;
    } servers[] = {
        {Server::Valid, {"127.0.0.1", "IP:127.0.0.1,DNS:localhost", -day, 365 * day}},
        {Server::WrongName, {"elsewhere.invalid", "DNS:elsewhere.invalid", -day, 365 * day}},
        {Server::Expired, {"127.0.0.1", "IP:127.0.0.1,DNS:localhost", -30 * day, -day}},
    };
    // Serial numbers must differ among one issuer's certificates: the CA itself has 1, the servers
    // get 10, 11 and 12.
    long serial = 10;
    for (const auto& [which, shape] : servers) {
        // A fresh key for each server; the CA's key only signs.
        const Key key = newKey();
        writeCertificate(makeCertificate(shape, key.get(), &issuer, serial++).get(),
                         server(which).certificateFile);
        writeKey(key.get(), server(which).keyFile);
    }
}

QString TestCertificates::caFile() const {
    return folder_.filePath(QStringLiteral("ca.pem"));
}

QString TestCertificates::otherCaFile() const {
    return folder_.filePath(QStringLiteral("other-ca.pem"));
}

// Only computes paths, for example wrong-name.pem and wrong-name-key.pem for WrongName; the
// constructor uses it too, to decide where to write.
ServerIdentity TestCertificates::server(Server which) const {
    const QString base = QString::fromLatin1(baseName(which));
    return {folder_.filePath(base + QStringLiteral(".pem")),
            folder_.filePath(base + QStringLiteral("-key.pem"))};
}

} // namespace testkit
