#pragma once

#include <QString>
#include <optional>

namespace relaycheck {

// What the account that runs relay-check may do with the files a gateway
// reads and writes, checked as that account, and the command that gives
// the access where it is missing.

// The account relay-check runs as, by name.
QString accountName();

// True when the file is not there; false also when a folder on the way
// keeps the account from seeing whether it is.
bool isMissing(const QString& path);

enum class Access { Read, ReadWrite };

// Access the account lacks: what it cannot do and why, and the fix, such as
// "nobody cannot write /srv/gw/db.mdb (Permission denied)" and "as root:
// chgrp sms-relay /srv/gw/db.mdb && chmod g+rw /srv/gw/db.mdb".
struct AccessFault {
    QString problem;
    QString fix;

    QString text() const { return problem + QStringLiteral(": ") + fix; }
};

// Nothing when the running account may read (or read and write) the file.
// A folder on the way that the account may not enter is named as the fault,
// with its own fix.
std::optional<AccessFault> fileAccessFault(const QString& path, Access access);

// The same for making and removing files in a folder (write and enter).
std::optional<AccessFault> folderWriteFault(const QString& folder);

// Nothing when only the file's owner and group may read and write it; else
// that every local account may read (or write) it, with its mode, and the
// fix ("chmod o-rw PATH"). A file in a folder that others may not enter is
// closed to them like every other file there, so it passes.
std::optional<AccessFault> openToOthersFault(const QString& path);

} // namespace relaycheck
