#include "protocol/OperatorNote.h"

#include "core/output/OutputLine.h"
#include "core/text/Clock.h"

#include <QCoreApplication>
#include <cstdio>

namespace protocol {

namespace {

core::Priority priorityOf(NoteKind kind) {
    switch (kind) {
    case NoteKind::Cause:
        return core::Priority::Warning;
    case NoteKind::End:
        return core::Priority::Notice;
    case NoteKind::Fatal:
        return core::Priority::Error;
    }
    return core::Priority::Warning;
}

} // namespace

void noteOnStandardError(const QString& text, NoteKind kind) {
    core::writeOutputLine(stderr,
                          core::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) +
                              QCoreApplication::applicationName() + QStringLiteral(": ") + text,
                          priorityOf(kind));
}

} // namespace protocol
