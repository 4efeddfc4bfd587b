#pragma once

#include <QString>
#include <optional>

namespace settings {

// What keeps a settings file that exists from being read, for the operator
// at a gateway's start, which then carries on with its defaults: the file
// cannot be opened (its permissions), or it holds no section of that name
// (a file in UTF-16, or not a settings file at all). None when the file is
// absent, as the defaults are then what the design wants.
std::optional<QString> settingsFileTrouble(const QString& path, const QString& section);

} // namespace settings
