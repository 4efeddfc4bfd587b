// The metrics listener's reading of a request head. Input: the bytes a
// client sent; its first byte also picks where the bytes are cut, as if the
// rest had not come yet.
//
// Properties: a whole head is at most longestRequestHead bytes long and no
// longer than what was read, its method a token and its path visible ASCII
// without a query; what was cut reads as a head still to come or as the
// whole does (the same head when Complete), so that a head read a byte at a
// time is taken as it would be at once. An answer says its body's length
// and ends in the body unless it answers a HEAD.
#include "fuzz/FuzzSupport.h"

#include "metrics/HttpExchange.h"

#include <algorithm>

namespace {

using metrics::HeadRead;
using Outcome = HeadRead::Outcome;

bool isVisible(const QByteArray& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < '\x7f'; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray received(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto context = [&] { return shown(received); };
    const HeadRead whole = metrics::readRequestHead(received);
    if (whole.outcome == Outcome::Complete) {
        const metrics::RequestHead& head = whole.head;
        require(head.headLength > 0 && head.headLength <= received.size() &&
                    head.headLength <= metrics::longestRequestHead,
                "a head is within what was read and the longest read", context);
        require(!head.method.isEmpty() && isVisible(head.method) && !head.path.isEmpty() &&
                    isVisible(head.path) && !head.path.contains('?'),
                "the method and the path are visible text, the path without its query", context);
    }

    const qsizetype cut = size == 0 ? 0 : qsizetype(data[0]) * qsizetype(size) / 255;
    const HeadRead part = metrics::readRequestHead(received.first(cut));
    require(part.outcome == Outcome::Incomplete || part.outcome == whole.outcome,
            "a part reads as a head to come or as the whole", context);
    if (part.outcome == Outcome::Complete)
        require(part.head.method == whole.head.method && part.head.path == whole.head.path &&
                    part.head.keepAlive == whole.head.keepAlive &&
                    part.head.headLength == whole.head.headLength,
                "a part that holds the head reads the same head", context);

    const metrics::Answer answer{200, "text/plain", received.left(64), {}};
    for (const bool withBody : {true, false}) {
        const QByteArray bytes = metrics::answerBytes(answer, withBody, !withBody);
        require(bytes.contains("\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
                               "\r\n") &&
                    bytes.endsWith(withBody ? "\r\n\r\n" + answer.body : QByteArray("\r\n\r\n")),
                "an answer says its body's length and ends in the body unless it answers a HEAD",
                context);
    }
    return 0;
}
