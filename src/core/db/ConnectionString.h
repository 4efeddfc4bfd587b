#pragma once

#include <QList>
#include <QString>
#include <utility>

namespace core {

// A connection string taken apart into its key=value pairs, in order.
//
// OLE DB syntax (ADO connection strings, Data Link files): pairs separated by
// ';', blanks around keys and values dropped, a value may be enclosed in " or '
// (the same quote doubled inside stands for itself), "==" in a key stands for
// '='. When a key occurs more than once, the last occurrence counts.
//
// ODBC syntax (the attributes of SQLDriverConnect): pairs separated by ';', a
// value may be enclosed in braces ("}}" inside stands for '}'). When a key
// occurs more than once, the first occurrence counts.
//
// Keys are compared without regard to case. Raises EDatabaseError on a quote
// or brace that is never closed.
class ConnectionString {
public:
    enum class Syntax { OleDb, Odbc };
    using Pair = std::pair<QString, QString>;

    explicit ConnectionString(Syntax syntax)
        : syntax_(syntax) {}
    static ConnectionString parse(const QString& text, Syntax syntax);

    const QList<Pair>& pairs() const { return pairs_; }

    bool contains(QStringView key) const;
    // The value that counts for the key; empty when it is absent.
    QString value(QStringView key) const;
    // The value of the first of the keys present; empty when none is.
    QString firstValue(std::initializer_list<QStringView> keys) const;
    void remove(QStringView key);
    // Replaces the key's value where it stands, or appends the pair.
    void set(const QString& key, const QString& value);

    // The pairs in ODBC syntax, values braced where they need it, with no
    // trailing ';' (QODBC's MariaDB driver refuses one).
    QString toOdbcText() const;
    // The same with every password value replaced by "***", for messages.
    QString toMaskedText() const;

private:
    qsizetype indexOf(QStringView key) const;

    Syntax syntax_;
    QList<Pair> pairs_;
};

// A value as ODBC syntax writes it, in braces where it needs them.
QString odbcValueText(const QString& value);

// True for the keys that carry a password ("Password", "PWD").
bool isPasswordKey(QStringView key);

} // namespace core
