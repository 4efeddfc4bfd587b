#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace apidemo {

// The reply list the SMS service answers to the reply request: records that
// each end with "<br>", fields within a record separated by '|', the first
// four being the receiving number, the text, the port number and the time.
// The answer is read as bytes in the ANSI code page.

// Splits text at the delimiter by the platform's delimited-text rule: leading
// characters of code 1 to 32 are skipped; an item is either quoted ("..."
// with "" standing for one quote) or runs up to the delimiter or a character
// of code 1 to 32; characters of code 1 to 32 after an item and after a
// delimiter are skipped; a delimiter that is the last byte adds an empty
// item. A character of the ANSI code page is stepped over whole, so its
// second byte never ends an item.
QList<QByteArray> splitDelimited(const QByteArray& text, char delimiter);

using ReplyLineSink = std::function<void(const QString& line)>;

// Hands each display line of the answer to appendLine, in order:
// "接收号码:<1>  短信内容:<2>  端口号:<3>  时间:<4>", with every blank of the
// answer shown as '^'. An answer is a list only when it holds a '|' byte and
// the first one is not its first byte; any other answer gives no lines. Every
// record but the last is shown. A record with fewer than four fields raises
// EListError "List index out of bounds (<first missing index>)" after the
// lines of the records before it have been handed over.
void replyListLines(const QByteArray& answer, const ReplyLineSink& appendLine);

} // namespace apidemo
