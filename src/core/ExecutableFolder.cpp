#include "core/ExecutableFolder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <mutex>

namespace core {

namespace {

std::mutex folderMutex;
QString folderOverride;

QString withSeparator(QString folder) {
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

} // namespace

QString executableFolder() {
    {
        std::lock_guard lock(folderMutex);
        if (!folderOverride.isEmpty())
            return withSeparator(folderOverride);
    }
    if (QCoreApplication::instance())
        return withSeparator(QCoreApplication::applicationDirPath());
    return withSeparator(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath());
}

QString settingsFolderFor(const QString& executableFolder) {
    static const QString packagedPrograms = QStringLiteral("/usr/lib/sms-relay/");
    static const QString packagedSettings = QStringLiteral("/var/lib/sms-relay/");
    const QString folder = withSeparator(executableFolder);
    if (!folder.startsWith(packagedPrograms))
        return folder;
    const QString program = folder.mid(packagedPrograms.size());
    // One folder deep: /usr/lib/sms-relay/<program>/.
    if (program.count(u'/') != 1 || program == u"/" || program.startsWith(u'.'))
        return folder;
    return packagedSettings + program;
}

QString settingsFolder() {
    {
        std::lock_guard lock(folderMutex);
        if (!folderOverride.isEmpty())
            return withSeparator(folderOverride);
    }
    return settingsFolderFor(executableFolder());
}

void redirectExecutableFolder(const QString& folder) {
    std::lock_guard lock(folderMutex);
    folderOverride = folder;
}

} // namespace core
