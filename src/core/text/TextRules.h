#pragma once

#include <QString>

// Removes every character of code 32 or less at both ends; nothing inside changes.
QString trimText(const QString& text);
