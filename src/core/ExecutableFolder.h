#pragma once

#include <QString>

namespace core {

// The folder of the running executable, with its final separator; settings
// files are looked up there, whatever the working folder is.
QString executableFolder();

// The folder of a gateway's settings files, its lock file and its embedded
// database file: settingsFolderFor(executableFolder()), or the folder that
// redirectExecutableFolder named.
QString settingsFolder();

// The rule: a program that the package installed, in
// /usr/lib/sms-relay/<program>/, keeps its settings in
// /var/lib/sms-relay/<program>/, as /usr is read-only on such a system; any
// other program in its own folder.
QString settingsFolderFor(const QString& executableFolder);

// Makes executableFolder() give another folder, as if the executable lay
// there: relay-check reads a gateway's settings so, and tests redirect it.
// An empty text restores the real folder.
void redirectExecutableFolder(const QString& folder);
inline void setExecutableFolderForTesting(const QString& folder) {
    redirectExecutableFolder(folder);
}

} // namespace core
