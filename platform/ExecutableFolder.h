#pragma once

#include <QString>

// The folder of the running executable, with its final separator; settings
// files are looked up there, whatever the working folder is. Tests may
// redirect it; an empty text restores the real folder.
QString executableFolder();
void setExecutableFolderForTesting(const QString& folder);
