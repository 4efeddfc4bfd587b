#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

namespace core {

// The local clock. Tests may set their own; an empty function restores the real one.
QDateTime currentDateTime();
void setClockForTesting(std::function<QDateTime()> clock);

// Date-time text: "yyyy-MM-dd HH:mm:ss", or the date alone when the time of day
// is exactly midnight.
QString dateTimeText(const QDateTime& value);

// Time text: "HH:mm:ss".
QString timeText(const QDateTime& value);

} // namespace core
