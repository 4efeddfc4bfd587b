#include "tests/system/MultiRelayFolder.h"

#include <QFile>
#include <stdexcept>

MultiRelayFolder::MultiRelayFolder(const QString& settings)
    : queue_(testkit::Backend::Embedded, {folder_.path()})
    , program_(folder_.filePath(QStringLiteral("multi-relay"))) {
    if (!QFile::copy(QStringLiteral(RELAY_MULTI_RELAY_PROGRAM), program_))
        throw std::runtime_error("cannot copy multi-relay");
    writeConfig(QStringLiteral("[config]\nConnecationstring=") + queue_.connectionString() + u'\n' +
                settings);
}

void MultiRelayFolder::writeConfig(const QString& text) const {
    QFile config(configPath());
    if (!config.open(QIODevice::WriteOnly) || config.write(text.toUtf8()) < 0)
        throw std::runtime_error("cannot write config.ini");
}
