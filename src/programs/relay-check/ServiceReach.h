#pragma once

#include <QString>
#include <optional>

class QUrl;

namespace relaycheck {

// Whether the SMS service can be reached from here: its host resolved and a
// TCP connection to the endpoint's host and port made and closed again. No
// request is sent.

// The proxy that the gateways' HTTP client (libcurl) takes for a URL from
// the environment: http_proxy for http (lower case only), https_proxy or
// HTTPS_PROXY for https, else all_proxy or ALL_PROXY; none when no_proxy (or
// NO_PROXY) is "*" or names the host or a domain above it.
struct ProxyChoice {
    QString variable; // the variable it came from
    QString host;
    int port = 0;
    QString shown; // the proxy's address with any password masked
};
std::optional<ProxyChoice> proxyFor(const QUrl& url);

struct ReachResult {
    bool reached = false;
    QString text; // what was tried and what came of it
};

// Resolves the host and connects to the port, each address in turn, waiting
// at most `timeoutMs` for each connection.
ReachResult reachTcp(const QString& host, int port, int timeoutMs);

// A TLS handshake with an https service, with the trust that the gateways'
// requests take (core/net/TlsTrust.h) and through the proxy they would take;
// no request is sent. The text names the CA file or store used and what the
// service presented, and for a refused certificate why it was refused
// (expired, not valid yet, an unknown issuer, other names than the host) and
// what to do.
ReachResult handshakeTls(const QString& host, int port, int timeoutMs);

} // namespace relaycheck
