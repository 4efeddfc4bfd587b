/*
 * Finds out what the running account may do with a file or folder by asking the system, and pairs
 * each lack with a shell command that would mend it. The read and write checks look at the folders
 * above a path first, then at the path itself; when access is refused they turn errno into the
 * problem text and let remedy() build the fix from the file's owner, group and mode. The check for
 * other accounts works from mode bits alone, as it asks about accounts other than the running one.
 * Nothing here changes a file: the commands are text for the operator.
 */
#include "programs/relay-check/FileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace relaycheck {

namespace {

// The group that the package gives the gateways' folders and files.
const QString operatorsGroup = u"sms-relay"_s;

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// As the effective account, as the gateway started by it would be.
bool allowed(const QString& path, int mode) {
    // Callers take the reason for a refusal from errno, so they must read it before any other call
    // can change it.
    return ::faccessat(AT_FDCWD, native(path).constData(), mode, AT_EACCESS) == 0;
}

QString groupName(gid_t gid) {
    const group* entry = ::getgrgid(gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(gid);
}

bool inGroup(gid_t gid) {
    // getgroups() may leave out the effective group, so it is compared on its own.
    if (::getegid() == gid)
        return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(std::max(count, 0));
    if (count > 0 && ::getgroups(count, groups.data()) == count)
        return std::find(groups.begin(), groups.end(), gid) != groups.end();
    return false;
}

QString modeText(mode_t mode) {
    // The mask drops the file type bits: st_mode 0100644 becomes "mode 0644".
    return u"mode %1"_s.arg(mode & 07777, 4, 8, QChar(u'0'));
}

// The commands that give the running account `bits` ("r", "rw", "wx", "x")
// on the file or folder: its owner's bits when the account owns it, else the
// group's, through the operators' group where the account is in none of the
// file's.
QString remedy(const QString& path, const QString& bits) {
    struct stat info {};
    if (::stat(native(path).constData(), &info) != 0)
        return u"see that %1 exists"_s.arg(path);
    // The system judges an owner by the owner's bits alone, so group access would not help here.
    if (info.st_uid == ::geteuid())
        return u"chmod u+%1 %2"_s.arg(bits, path);
    QStringList steps;
    QString after;
    if (!inGroup(info.st_gid)) {
        const group* operators = ::getgrnam(native(operatorsGroup).constData());
        const QString target = operators ? operatorsGroup : groupName(::getegid());
        if (groupName(info.st_gid) != target)
            steps << u"chgrp %1 %2"_s.arg(target, path);
        // For nobody and a root:sms-relay file of mode 0660, the chgrp is skipped and this adduser
        // is the whole fix.
        if (operators && !inGroup(operators->gr_gid)) {
            steps << u"adduser %1 %2"_s.arg(accountName(), operatorsGroup);
            after = u" (then log in again, or restart the gateway, for the group to count)"_s;
        }
    }
    const mode_t groupBits = (bits.contains(u'r') ? S_IRGRP : 0) |
                             (bits.contains(u'w') ? S_IWGRP : 0) |
                             (bits.contains(u'x') ? S_IXGRP : 0);
    // With "rw" and mode 0640 the group has 040 of the needed 060, so chmod is added. It is also
    // added when no other step was found, so that the fix is never an empty command.
    if ((info.st_mode & groupBits) != groupBits || steps.isEmpty())
        steps << u"chmod g+%1 %2"_s.arg(bits, path);
    return u"as root: "_s + steps.join(u" && "_s) + after;
}

QString why(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The first folder above the path that the account may not enter.
std::optional<QString> closedFolderAbove(const QString& path) {
    QStringList folders;
    // For /srv/gw/db.mdb this collects / and /srv, and the next statement adds /srv/gw. The
    // outermost closed folder is thus reported first, since opening an inner one would not help
    // before it.
    for (QDir folder = QFileInfo(path).absoluteDir(); !folder.isRoot() && folder.cdUp();)
        folders.prepend(folder.absolutePath());
    folders << QFileInfo(path).absolutePath();
    for (const QString& folder : folders) {
        if (!allowed(folder, X_OK))
            return folder;
    }
    return std::nullopt;
}

std::optional<AccessFault> closedFolderFault(const QString& path, const QString& what) {
    const std::optional<QString> closed = closedFolderAbove(path);
    if (!closed)
        return std::nullopt;
    return AccessFault{u"%1 cannot enter the folder %2, so it cannot %3 %4"_s.arg(
                           accountName(), *closed, what, path),
                       remedy(*closed, u"x"_s)};
}

} // namespace

QString accountName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : u"uid %1"_s.arg(::geteuid());
}

bool isMissing(const QString& path) {
    struct stat info {};
    // stat() follows links, so a link to a file that is gone counts as missing.
    return ::stat(native(path).constData(), &info) != 0 && errno == ENOENT;
}

std::optional<AccessFault> fileAccessFault(const QString& path, Access access) {
    const QString what = access == Access::Read ? u"read"_s : u"write"_s;
    // This comes first because a closed folder refuses the file too, and a chmod on the file would
    // not mend that.
    if (std::optional<AccessFault> fault = closedFolderFault(path, what))
        return fault;
    const bool mayRead = allowed(path, R_OK);
    // Kept at once, as the write test below may overwrite errno.
    const int readError = errno;
    const bool mayWrite = access == Access::Read || allowed(path, W_OK);
    const int writeError = errno;
    if (mayRead && mayWrite)
        return std::nullopt;
    const int error = mayRead ? writeError : readError;
    // No change of mode or group helps on a read-only mount, so remedy() is not asked.
    if (error == EROFS)
        return AccessFault{u"%1 lies on a read-only file system"_s.arg(path),
                           u"mount it writable, or move the file"_s};
    const QString missing = !mayRead && !mayWrite ? u"read or write"_s
                            : !mayRead            ? u"read"_s
                                                  : u"write"_s;
    const QString bits = access == Access::Read ? u"r"_s : u"rw"_s;
    return AccessFault{u"%1 cannot %2 %3 (%4)"_s.arg(accountName(), missing, path, why(error)),
                       remedy(path, bits)};
}

std::optional<AccessFault> folderWriteFault(const QString& folder) {
    const QString path = QFileInfo(folder).absoluteFilePath();
    if (std::optional<AccessFault> fault = closedFolderFault(path, u"write in"_s))
        return fault;
    // Making or removing an entry takes both write and enter permission on the folder itself;
    // closedFolderFault() has looked just at the folders above it.
    if (allowed(path, W_OK | X_OK))
        return std::nullopt;
    const int error = errno;
    if (error == EROFS)
        return AccessFault{u"the folder %1 lies on a read-only file system"_s.arg(path),
                           u"mount it writable, or move the files"_s};
    return AccessFault{
        u"%1 cannot make files in the folder %2 (%3)"_s.arg(accountName(), path, why(error)),
        remedy(path, u"wx"_s)};
}

std::optional<AccessFault> openToOthersFault(const QString& path) {
    struct stat info {};
    if (::stat(native(path).constData(), &info) != 0 || (info.st_mode & (S_IROTH | S_IWOTH)) == 0)
        return std::nullopt;
    // Climbs from the file's folder up to and including the root. One folder without the others'
    // enter bit, such as mode 0750, closes the file to them whatever its own mode.
    for (QDir folder = QFileInfo(path).absoluteDir();; folder.cdUp()) {
        struct stat folderInfo {};
        if (::stat(native(folder.absolutePath()).constData(), &folderInfo) != 0 ||
            (folderInfo.st_mode & S_IXOTH) == 0)
            return std::nullopt;
        if (folder.isRoot())
            break;
    }
    const QString may = (info.st_mode & S_IWOTH) == 0   ? u"read"_s
                        : (info.st_mode & S_IROTH) == 0 ? u"write"_s
                                                        : u"read and write"_s;
    return AccessFault{u"every local account may %1 it (%2)"_s.arg(may, modeText(info.st_mode)),
                       u"as root or its owner: chmod o-rw %1"_s.arg(path)};
}

} // namespace relaycheck
