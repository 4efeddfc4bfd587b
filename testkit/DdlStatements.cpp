/*
 * Reads the whole file at once and gathers its lines in a buffer until one ends with ';', which
 * closes the statement.
 */
#include "testkit/DdlStatements.h"

#include <QFile>
#include <stdexcept>

namespace testkit {

QStringList ddlStatements(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    QStringList statements;
    QString current;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QStringLiteral("--")) || trimmed.isEmpty())
            continue;
        current += line + u'\n';
        if (trimmed.endsWith(u';')) {
            // Trimmed first, so that chopped(1) takes the ';' and not the line break: "DROP TABLE
            // q;\n" becomes "DROP TABLE q".
            statements.append(current.trimmed().chopped(1));
            current.clear();
        }
    }
    if (!current.trimmed().isEmpty())
        statements.append(current.trimmed());
    return statements;
}

} // namespace testkit
