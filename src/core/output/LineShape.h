#pragma once

#include <QString>
#include <QStringView>

namespace core {

// The shape of a log line or a cause: the text with every date and time that
// a gateway's clock wrote into a statement, a quoted literal such as
// '2026-12-31 04:14:51' (or '2026-12-31' at midnight), replaced by
// '<clock>'. The statement of one cycle and of the next have one shape,
// though their clocks differ; dates that are a row's values (a task line's
// intime) are no literal and stay.
QString lineShape(QStringView text);

} // namespace core
