#include "protocol/OperatorNote.h"

#include "core/text/Clock.h"

#include <QCoreApplication>
#include <cstdio>

void noteOnStandardError(const QString& text) {
    const QString line = core::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) +
                         QCoreApplication::applicationName() + QStringLiteral(": ") + text + u'\n';
    std::fputs(line.toUtf8().constData(), stderr);
    std::fflush(stderr);
}
