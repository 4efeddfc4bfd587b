#pragma once

#include <QString>
#include <QStringList>

namespace vcl {

// A list of "name=value" lines, as a connection's parameter list: names are
// compared without regard to case, and giving a name an empty value removes
// its line.
class NameValueList {
public:
    // Replaces the value in place, appends a new line, or with an empty value
    // removes the line.
    void setValue(const QString& name, const QString& value);
    // Empty when the name is absent.
    QString value(QStringView name) const;
    bool contains(QStringView name) const;
    // The lines in order, "name=value".
    QStringList lines() const;

private:
    qsizetype indexOf(QStringView name) const;

    QStringList names_;
    QStringList values_;
};

} // namespace vcl
