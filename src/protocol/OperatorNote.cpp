#include "protocol/OperatorNote.h"

#include "core/output/OutputLine.h"
#include "core/text/Clock.h"

#include <QCoreApplication>
#include <cstdio>

void noteOnStandardError(const QString& text) {
    core::writeOutputLine(stderr,
                          core::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) +
                              QCoreApplication::applicationName() + QStringLiteral(": ") + text);
}
