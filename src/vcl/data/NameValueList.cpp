/*
 * Keeps names and values in two parallel lists, where one index stands for one line. setValue()
 * adds and removes in both together, and value() and lines() rely on that.
 */
#include "vcl/data/NameValueList.h"

namespace vcl {

qsizetype NameValueList::indexOf(QStringView name) const {
    for (qsizetype i = 0; i < names_.size(); ++i) {
        if (names_.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void NameValueList::setValue(const QString& name, const QString& value) {
    const qsizetype i = indexOf(name);
    if (value.isEmpty()) {
        if (i >= 0) {
            names_.removeAt(i);
            values_.removeAt(i);
        }
        return;
    }
    // The name keeps its first spelling and place: after "Host" is set to a, setting "HOST" to b
    // gives the line "Host=b".
    if (i >= 0) {
        values_[i] = value;
        return;
    }
    names_.append(name);
    values_.append(value);
}

QString NameValueList::value(QStringView name) const {
    const qsizetype i = indexOf(name);
    return i < 0 ? QString() : values_.at(i);
}

bool NameValueList::contains(QStringView name) const {
    return indexOf(name) >= 0;
}

QStringList NameValueList::lines() const {
    QStringList lines;
    for (qsizetype i = 0; i < names_.size(); ++i)
        lines.append(names_.at(i) + u'=' + values_.at(i));
    return lines;
}

} // namespace vcl
