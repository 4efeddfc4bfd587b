#pragma once

#include <QString>

namespace core {

// Removes every character of code 32 or less at both ends; nothing inside changes.
QString trimText(const QString& text);

} // namespace core
