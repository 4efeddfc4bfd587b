#include "core/ExecutableFolder.h"

#include <QFileInfo>

namespace core {

namespace {

const QString packagedPrograms = QStringLiteral("/usr/lib/sms-relay/");
const QString packagedSettings = QStringLiteral("/var/lib/sms-relay/");

QString withSeparator(QString folder) {
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// `folder` one level under `root` (root/<program>/) moved under `to`; any
// other folder as it is.
QString movedProgramFolder(const QString& folder, const QString& root, const QString& to) {
    const QString given = withSeparator(folder);
    if (!given.startsWith(root))
        return given;
    const QString program = given.mid(root.size());
    if (program.count(u'/') != 1 || program == u"/" || program.startsWith(u'.'))
        return given;
    return to + program;
}

} // namespace

QString executableFolder() {
    return withSeparator(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath());
}

QString settingsFolderFor(const QString& executableFolder) {
    return movedProgramFolder(executableFolder, packagedPrograms, packagedSettings);
}

QString programFolderFor(const QString& settingsFolder) {
    return movedProgramFolder(settingsFolder, packagedSettings, packagedPrograms);
}

} // namespace core
