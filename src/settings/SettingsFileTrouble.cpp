#include "settings/SettingsFileTrouble.h"

#include "vcl/data/IniFile.h"

#include <QFile>
#include <QFileInfo>

namespace settings {

std::optional<QString> settingsFileTrouble(const QString& path, const QString& section) {
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    const QString shown = info.absoluteFilePath();
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1 cannot be read (%2); the settings are the defaults")
            .arg(shown, info.isFile() ? file.errorString() : QStringLiteral("not a file"));
    file.close();
    if (!TIniFile(path).sectionExists(section))
        return QStringLiteral("%1 holds no [%2] section (is it in UTF-16, or no settings file?); "
                              "the settings are the defaults")
            .arg(shown, section);
    return std::nullopt;
}

} // namespace settings
