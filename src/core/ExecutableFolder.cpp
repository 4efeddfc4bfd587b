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

void redirectExecutableFolder(const QString& folder) {
    std::lock_guard lock(folderMutex);
    folderOverride = folder;
}

} // namespace core
