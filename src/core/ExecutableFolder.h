#pragma once

#include <QString>

namespace core {

// The folder of the running executable, with its final separator; settings
// files are looked up there, whatever the working folder is.
QString executableFolder();

// Makes executableFolder() give another folder, as if the executable lay
// there: relay-check reads a gateway's settings so, and tests redirect it.
// An empty text restores the real folder.
void redirectExecutableFolder(const QString& folder);
inline void setExecutableFolderForTesting(const QString& folder) {
    redirectExecutableFolder(folder);
}

} // namespace core
