/*
 * Compares a descriptor's device and inode with those in JOURNAL_STREAM, and builds a priority
 * prefix only where both match.
 */
#include "core/output/JournalStream.h"

#include <QList>
#include <sys/stat.h>

namespace core {

bool isJournalStream(int fd) {
    const QList<QByteArray> named = qgetenv("JOURNAL_STREAM").split(':');
    // An unset variable splits into one empty part, so it ends here.
    if (named.size() != 2)
        return false;
    bool deviceRead = false;
    bool inodeRead = false;
    const qulonglong device = named.at(0).toULongLong(&deviceRead);
    const qulonglong inode = named.at(1).toULongLong(&inodeRead);
    struct stat status {};
    return deviceRead && inodeRead && ::fstat(fd, &status) == 0 && status.st_dev == device &&
           status.st_ino == inode;
}

QByteArray journalPrefix(int fd, Priority priority) {
    if (!isJournalStream(fd))
        return {};
    // Priority::Error, for example, gives "<3>".
    return '<' + QByteArray::number(static_cast<int>(priority)) + '>';
}

} // namespace core
