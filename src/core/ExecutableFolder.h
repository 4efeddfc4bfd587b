#pragma once

#include <QString>

namespace core {

// The folder of the running executable (/proc/self/exe), with its final
// separator.
QString executableFolder();

// The folder of a gateway's settings files, its lock file and its embedded
// database file, by the rule of the packaged layout: a program that the
// package installed, in /usr/lib/sms-relay/<program>/, keeps them in
// /var/lib/sms-relay/<program>/, as /usr is read-only on such a system; any
// other program in its own folder. Each program's main asks this once and
// hands the folder on as a value.
QString settingsFolderFor(const QString& executableFolder);

// The rule the other way round: the folder where the program whose settings
// lie in settingsFolder is installed (/usr/lib/sms-relay/<program>/ for
// /var/lib/sms-relay/<program>/, else the same folder).
QString programFolderFor(const QString& settingsFolder);

} // namespace core
