#include "metrics/MetricsOption.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace metrics {

QString MetricsAddress::text() const {
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + address.toString() + u']'
                             : address.toString();
    return host + u':' + QString::number(port);
}

MetricsOption parseMetricsAddress(const QString& value) {
    const auto malformed = [&](const QString& why) {
        return MetricsOption{std::nullopt, u"--metrics %1: %2 (expected ADDRESS:PORT, such as "
                                           u"127.0.0.1:9464)"_s.arg(value, why)};
    };
    const qsizetype colon = value.lastIndexOf(u':');
    if (colon < 0)
        return malformed(u"no port"_s);
    QString host = value.left(colon);
    const QString portText = value.mid(colon + 1);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(u':'))
        return malformed(u"an IPv6 address goes in brackets"_s);
    QHostAddress address;
    if (host.isEmpty() || !address.setAddress(host))
        return malformed(u"not a numeric IP address"_s);
    const bool digits = !portText.isEmpty() && std::all_of(portText.begin(), portText.end(),
                                                           [](QChar c) { return c.isDigit(); });
    const uint port = digits ? portText.toUInt() : 0;
    if (port < 1 || port > 65535)
        return malformed(u"the port is not a number from 1 to 65535"_s);
    return {MetricsAddress{address, quint16(port)}, {}};
}

MetricsOption metricsOptionFrom(const std::optional<std::string>& value) {
    if (!value)
        return {};
    return parseMetricsAddress(QString::fromStdString(*value));
}

} // namespace metrics
