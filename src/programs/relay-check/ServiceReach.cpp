#include "programs/relay-check/ServiceReach.h"

#include "core/net/TlsTrust.h"

#include <QFile>
#include <QStringList>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace relaycheck {

namespace {

QString environment(const char* name) {
    return qEnvironmentVariable(name).trimmed();
}

bool hostIsExempt(const QString& host) {
    QString list = environment("no_proxy");
    if (list.isEmpty())
        list = environment("NO_PROXY");
    if (list == u"*")
        return true;
    const QString name = host.toLower();
    for (QString entry : list.split(u',', Qt::SkipEmptyParts)) {
        entry = entry.trimmed().toLower();
        while (entry.startsWith(u'.'))
            entry.remove(0, 1);
        if (!entry.isEmpty() && (name == entry || name.endsWith(u'.' + entry)))
            return true;
    }
    return false;
}

// A file descriptor closed when its scope ends.
struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0)
            ::close(fd);
    }
};

struct AddressListDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

QString addressText(const sockaddr* address, socklen_t length) {
    char text[NI_MAXHOST] = {};
    if (getnameinfo(address, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
        return QStringLiteral("an address");
    return QString::fromLatin1(text);
}

// An error text for errno's value.
QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Connects to one address; empty on success, else why not.
QString connectTo(const addrinfo& address, int timeoutMs) {
    Socket socket;
    socket.fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                         address.ai_protocol);
    if (socket.fd < 0)
        return errorText(errno);
    if (::connect(socket.fd, address.ai_addr, address.ai_addrlen) == 0)
        return {};
    if (errno != EINPROGRESS)
        return errorText(errno);
    pollfd wait{socket.fd, POLLOUT, 0};
    int ready = 0;
    do {
        ready = ::poll(&wait, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0)
        return QStringLiteral("no answer within %1 s").arg(timeoutMs / 1000);
    if (ready < 0)
        return errorText(errno);
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errorText(errno);
    return error == 0 ? QString() : errorText(error);
}

// What to do about a refused certificate, in the words of its refusal.
QString refusalText(const core::TlsHandshake& handshake, const QString& where, const QString& host,
                    const QString& trust) {
    using Outcome = core::TlsHandshake::Outcome;
    const QString presented = handshake.certificate.isEmpty()
                                  ? QString()
                                  : QStringLiteral(" (%1)").arg(handshake.certificate);
    switch (handshake.outcome) {
    case Outcome::Expired:
        return QStringLiteral("the certificate that %1 presented has expired%2; checked against "
                              "%3: the service must renew it, and until then the gateway sends "
                              "nothing to it")
            .arg(where, presented, trust);
    case Outcome::NotYetValid:
        return QStringLiteral("the certificate that %1 presented is not valid yet%2; checked "
                              "against %3: see that this machine's clock is right")
            .arg(where, presented, trust);
    case Outcome::UnknownIssuer:
        return QStringLiteral("the certificate that %1 presented was issued by no CA that %2 "
                              "holds (unknown issuer: %3)%4: name the PEM file of the CA that "
                              "issued it in SSL_CERT_FILE (or CURL_CA_BUNDLE, which comes first) "
                              "in the gateway's environment, and run relay-check with the same")
            .arg(where, trust, handshake.detail, presented);
    case Outcome::NameMismatch:
        return QStringLiteral("the certificate that %1 presented is trusted (by %2) but is not "
                              "for the host %3 (name mismatch)%4: give the service's address by a "
                              "name that its certificate holds, or have the service's certificate "
                              "name %3")
            .arg(where, trust, host, presented);
    case Outcome::OtherRefusal:
        return QStringLiteral("the certificate that %1 presented was refused (%2)%3; checked "
                              "against %4")
            .arg(where, handshake.detail, presented, trust);
    case Outcome::CaFileUnusable:
        return QStringLiteral("%1 holds no certificate that can be used (%2): name a PEM file of "
                              "the service's CA")
            .arg(trust, handshake.detail);
    case Outcome::NoHandshake:
    case Outcome::Verified:
        break;
    }
    return QStringLiteral("no TLS handshake with %1 was made (%2)").arg(where, handshake.detail);
}

} // namespace

std::optional<ProxyChoice> proxyFor(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    QStringList names;
    if (scheme == u"http")
        names = {QStringLiteral("http_proxy")};
    else if (scheme == u"https")
        names = {QStringLiteral("https_proxy"), QStringLiteral("HTTPS_PROXY")};
    names << QStringLiteral("all_proxy") << QStringLiteral("ALL_PROXY");
    if (hostIsExempt(url.host()))
        return std::nullopt;
    for (const QString& name : names) {
        const QString value = environment(name.toLatin1().constData());
        if (value.isEmpty())
            continue;
        // Without a scheme the proxy speaks http; without a port, libcurl's
        // default proxy port applies (443 for an https proxy, else 1080).
        const QUrl proxy(value.contains(u"://") ? value : QStringLiteral("http://") + value);
        ProxyChoice choice;
        choice.variable = name;
        choice.host = proxy.host();
        choice.port = proxy.port(proxy.scheme().toLower() == u"https" ? 443 : 1080);
        choice.shown = proxy.toDisplayString(QUrl::RemovePassword | QUrl::RemovePath);
        return choice;
    }
    return std::nullopt;
}

ReachResult reachTcp(const QString& host, int port, int timeoutMs) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const QByteArray name = QUrl::toAce(host).isEmpty() ? host.toUtf8() : QUrl::toAce(host);
    const QByteArray service = QByteArray::number(port);
    const int resolved = getaddrinfo(name.constData(), service.constData(), &hints, &found);
    if (resolved != 0)
        return {false, QStringLiteral("the host %1 does not resolve (%2)")
                           .arg(host, QString::fromLocal8Bit(gai_strerror(resolved)))};
    const std::unique_ptr<addrinfo, AddressListDeleter> list(found);
    QStringList failures;
    for (const addrinfo* address = list.get(); address; address = address->ai_next) {
        const QString where = addressText(address->ai_addr, address->ai_addrlen);
        const QString failure = connectTo(*address, timeoutMs);
        if (failure.isEmpty())
            return {true, QStringLiteral("%1 resolves to %2, which accepts connections on port %3")
                              .arg(host, where)
                              .arg(port)};
        failures << where + QStringLiteral(": ") + failure;
    }
    return {false, QStringLiteral("%1 resolves, but no connection to port %2 was made (%3)")
                       .arg(host)
                       .arg(port)
                       .arg(failures.join(QStringLiteral("; ")))};
}

ReachResult handshakeTls(const QString& host, int port, int timeoutMs) {
    const core::CaChoice choice = core::caChoice();
    const QString trust = core::describeCaChoice(choice);
    if (!choice.file.isEmpty()) {
        QFile file(choice.file);
        if (!file.open(QIODevice::ReadOnly))
            return {false, QStringLiteral("%1 cannot be read (%2): name a readable PEM file of "
                                          "the service's CA")
                               .arg(trust, file.errorString())};
    }
    const QString where = QStringLiteral("%1 port %2").arg(host).arg(port);
    const core::TlsHandshake handshake =
        core::tlsHandshake(host, port, std::chrono::milliseconds(timeoutMs));
    if (handshake.outcome != core::TlsHandshake::Outcome::Verified)
        return {false, refusalText(handshake, where, host, trust)};
    return {true, QStringLiteral("the certificate that %1 presented (%2) is trusted by %3 and "
                                 "names the host (no request sent)")
                      .arg(where, handshake.certificate, trust)};
}

} // namespace relaycheck
