#pragma once

#include <QString>
#include <QStringList>

namespace core {

// A statement with named parameters (":name") turned into the positional form
// every Qt SQL driver binds ("?"), with the names in the order of their
// places; a name may occur more than once. Text inside quotes ('...', "...",
// `...`, [...]) and comments (-- and /* */) is left alone, and so are "::"
// (a PostgreSQL cast) and ":=".
struct PositionalStatement {
    QString text;
    QStringList names;
};

PositionalStatement toPositional(const QString& statement);

} // namespace core
