// The OLE DB and ODBC connection-string parsers. Input: the text, in UTF-8.
//
// Properties, for both syntaxes: the parser either gives pairs or raises
// EDatabaseError; keys are neither empty nor padded with blanks; the value
// that counts is the last (OLE DB) or first (ODBC) of a key's occurrences;
// the pairs written as ODBC text, plain or masked, parse back to the same
// pairs (masked: every password "***"). And any text, written as an ODBC
// value, parses back to itself.
#include "fuzz/FuzzSupport.h"

#include "core/Exceptions.h"
#include "core/db/ConnectionString.h"

#include <optional>

namespace {

using Syntax = core::ConnectionString::Syntax;

QString shown(const QList<core::ConnectionString::Pair>& pairs) {
    QStringList parts;
    for (const auto& [key, value] : pairs)
        parts.append(::shown(key) + u'=' + ::shown(value));
    return parts.join(QStringLiteral(", "));
}

std::optional<core::ConnectionString> parsed(const QString& text, Syntax syntax) {
    try {
        return core::ConnectionString::parse(text, syntax);
    } catch (const EDatabaseError&) {
        return std::nullopt;
    }
}

template <typename Context>
void checkPairs(const core::ConnectionString& cs, Syntax syntax, const Context& context) {
    const auto& pairs = cs.pairs();
    bool keysWithEquals = false;
    for (const auto& [key, value] : pairs) {
        require(!key.isEmpty() && key == key.trimmed(), "keys are trimmed and not empty", context);
        keysWithEquals = keysWithEquals || key.contains(u'=');
        qsizetype counting = -1;
        for (qsizetype i = 0; i < pairs.size(); ++i) {
            if (pairs.at(i).first.compare(key, Qt::CaseInsensitive) == 0 &&
                (counting < 0 || syntax == Syntax::OleDb))
                counting = i;
        }
        require(cs.value(key) == pairs.at(counting).second,
                "the last (OLE DB) or first (ODBC) occurrence counts", context);
    }
    // An ODBC key ends at its first '='; only OLE DB keys can hold one.
    if (keysWithEquals)
        return;

    const auto again = parsed(cs.toOdbcText(), Syntax::Odbc);
    require(again && again->pairs() == pairs, "the ODBC text parses back to the same pairs", [&] {
        return context() + QStringLiteral(" wrote ") + ::shown(cs.toOdbcText()) +
               QStringLiteral(" read ") + (again ? shown(again->pairs()) : QStringLiteral("-"));
    });

    const auto masked = parsed(cs.toMaskedText(), Syntax::Odbc);
    require(masked && masked->pairs().size() == pairs.size(), "the masked text keeps every pair",
            context);
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        const auto& [key, value] = pairs.at(i);
        require(masked->pairs().at(i) ==
                    core::ConnectionString::Pair(
                        key, core::isPasswordKey(key) ? QStringLiteral("***") : value),
                "the masked text hides passwords only", context);
    }
}

void checkValue(const QString& value) {
    const QString text = QStringLiteral("Key=") + core::odbcValueText(value);
    const auto back = parsed(text, Syntax::Odbc);
    require(back && back->value(u"Key") == value, "an ODBC value parses back to itself",
            [&] { return ::shown(value) + QStringLiteral(" written ") + ::shown(text); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const Syntax syntax : {Syntax::OleDb, Syntax::Odbc}) {
        const auto cs = parsed(text, syntax);
        if (!cs)
            continue;
        const auto context = [&] {
            return (syntax == Syntax::OleDb ? QStringLiteral("OLE DB ") : QStringLiteral("ODBC ")) +
                   ::shown(text) + QStringLiteral(" as ") + shown(cs->pairs());
        };
        checkPairs(*cs, syntax, context);
        for (const auto& pair : cs->pairs())
            checkValue(pair.second);
    }
    checkValue(text);
    return 0;
}
