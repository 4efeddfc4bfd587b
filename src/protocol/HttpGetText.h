#pragma once

#include "core/net/HttpClient.h"
#include "cycle/CycleOutcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

namespace protocol {

// The answers HttpGetText gives, by program.
enum class GetTextForm {
    Gateway,    // mysql-relay, ado-relay, ado-relay-auto: 200 gives the body trimmed, else empty
    MultiRelay, // 200 gives the body trimmed, another status its number
    Demo,       // sms-api-demo: 200 gives the body unchanged, else empty
};

// One send request to the SMS service, as a gateway's cycle sees it: how far
// it got, and the answer.
struct ServiceExchange {
    cycle::Request request = cycle::Request::None;
    long status = 0;                                // when an answer came
    QString answer;                                 // HttpGetText's answer in the form asked for
    QString cause;                                  // why no answer came
    std::optional<std::chrono::seconds> retryAfter; // "not now" with a Retry-After
};

// The wait a Retry-After value asks for at `now`: whole seconds, or an HTTP
// date; none when the value is neither. A date in the past asks for none.
std::optional<std::chrono::seconds> retryAfterWait(const QByteArray& value, const QDateTime& now);

// One synchronous GET of the complete URL (core::httpGet, with its limits and
// `cancel`), on the session's kept connection where one is given. It never
// raises: a failed exchange gives an empty answer with its cause, classed by
// whether the request may have reached the service.
ServiceExchange sendToService(const QString& url, GetTextForm form,
                              const core::HttpCancel& cancel = {},
                              core::HttpSession* session = nullptr);

// The answer text alone, as the design's HttpGetText gives it.
QString HttpGetText(const QString& url, GetTextForm form);

} // namespace protocol
