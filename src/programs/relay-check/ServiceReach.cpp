#include "programs/relay-check/ServiceReach.h"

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

} // namespace relaycheck
