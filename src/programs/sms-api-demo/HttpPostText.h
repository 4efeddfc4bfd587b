#pragma once

#include <QByteArray>
#include <QString>

namespace apidemo {

// Sends the reply request: one POST of the complete URL with protocol version
// HTTP/1.0, the content type "application/x-www-form-urlencoded" and an empty
// body (the values travel in the query). Gives the answer's body bytes
// unchanged, in the ANSI code page. Raises EHttpError when no answer came or
// its status is outside 200 to 299; the message never shows the URL.
QByteArray HttpPostText(const QString& url);

} // namespace apidemo
