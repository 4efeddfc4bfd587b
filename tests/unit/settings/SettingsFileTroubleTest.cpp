#include "settings/SettingsFileTrouble.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(SettingsFileTrouble, NamesAFileThatExistsAndCannotBeReadAsSettings) {
    struct Case {
        const char* name;
        std::optional<QByteArray> bytes; // none: no file; empty: a folder in its place
        std::optional<QString> trouble;  // after the file's path
    };
    const QString defaults = QStringLiteral("; the settings are the defaults");
    const QString noSection =
        QStringLiteral(" holds no [config] section (is it in UTF-16, or no settings file?)") +
        defaults;
    const Case cases[] = {
        {"absent", std::nullopt, std::nullopt},
        {"settings", QByteArray("[Config]\r\nsend_speed=5\r\n"), std::nullopt},
        {"sectionOnly", QByteArray("\xEF\xBB\xBF[config]\n"), std::nullopt},
        {"folder", QByteArray(), QStringLiteral(" cannot be read (not a file)") + defaults},
        {"utf16", QByteArray("\xFF\xFE[\0c\0o\0n\0f\0i\0g\0]\0\r\0\n\0", 22), noSection},
        {"garbage", QByteArray("\x00\x01\x02\xff\xfe binary", 12), noSection},
        {"otherSection", QByteArray("[MySQL]\nHostName=h\n"), noSection},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.ini"));
        if (c.bytes && c.bytes->isEmpty()) {
            ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("config.ini")));
        } else if (c.bytes) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.bytes);
        }
        const std::optional<QString> trouble =
            settings::settingsFileTrouble(path, QStringLiteral("config"));
        EXPECT_EQ(trouble.has_value(), c.trouble.has_value()) << c.name;
        if (trouble && c.trouble) {
            EXPECT_EQ(trouble->toStdString(), (path + *c.trouble).toStdString()) << c.name;
        }
    }
}

} // namespace
