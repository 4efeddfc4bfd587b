/*
 * Judges the columns a database reports for sendlist against a fixed list of eight, and words the
 * outcome for an operator. inspectQueueColumns takes the wanted columns in list order, looks each
 * up by name, describes its type with typeWord and tests it with fits; a failed test is worded by
 * neededWord, so those two switch over the same needs and must stay in step. The schema functions
 * stand apart: one picks the file for a database family, the other finds where a schema file lies
 * on disk.
 */
#include "programs/relay-check/QueueTable.h"

#include "core/db/Field.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace relaycheck {

namespace {

enum class Need { Number, Flag, ReadText, DateTime, AnswerText };

struct Wanted {
    const char16_t* name;
    Need need;
};

// The order here becomes the order of the findings' lists. The names must stay null-terminated
// literals, as QString::fromUtf16 is given no length.
constexpr Wanted queueColumns[] = {
    {u"id", Need::Number},      {u"userid", Need::ReadText},     {u"pwd", Need::ReadText},
    {u"mobno", Need::ReadText}, {u"msg", Need::ReadText},        {u"intime", Need::DateTime},
    {u"vtag", Need::Flag},      {u"sendvtag", Need::AnswerText},
};

bool isNumber(int type) {
    // Floating types pass too: an id reported as Double is usable, though typeWord calls it
    // "number" and not "whole number".
    return core::isWholeNumberType(type) || type == QMetaType::Double || type == QMetaType::Float;
}

bool fits(Need need, int type, core::DatabaseSession::Family family) {
    switch (need) {
    case Need::Number:
        return isNumber(type);
    case Need::Flag:
        return isNumber(type) || type == QMetaType::Bool;
    case Need::ReadText:
        return type == QMetaType::QString || isNumber(type);
    case Need::DateTime:
        // The same type gets opposite answers by family: a text intime is right on SQLite and
        // refused elsewhere, and a QDateTime one the other way round.
        if (family == core::DatabaseSession::Family::Sqlite)
            return type == QMetaType::QString;
        return type == QMetaType::QDateTime || type == QMetaType::QDate;
    case Need::AnswerText:
        return type == QMetaType::QString;
    }
    return false;
}

QString neededWord(Need need, core::DatabaseSession::Family family) {
    switch (need) {
    case Need::Number:
        return QStringLiteral("a whole number");
    case Need::Flag:
        return QStringLiteral("a whole number (0 or 1)");
    // One word serves both needs, as a ReadText column gets here only when it is not a number
    // either: a binary userid gives "userid is of type binary, where text is needed".
    case Need::ReadText:
    case Need::AnswerText:
        return QStringLiteral("text");
    case Need::DateTime:
        return family == core::DatabaseSession::Family::Sqlite
                   ? QStringLiteral("a date and time, kept as text 'yyyy-MM-dd HH:mm:ss'")
                   : QStringLiteral("a date and time");
    }
    return {};
}

} // namespace

QString typeWord(QMetaType type) {
    const int id = type.id();
    if (id == QMetaType::QString)
        return QStringLiteral("text");
    if (core::isWholeNumberType(id))
        return QStringLiteral("whole number");
    if (id == QMetaType::Double || id == QMetaType::Float)
        return QStringLiteral("number");
    if (id == QMetaType::QDateTime)
        return QStringLiteral("date and time");
    if (id == QMetaType::QDate)
        return QStringLiteral("date");
    if (id == QMetaType::QTime)
        return QStringLiteral("time of day");
    if (id == QMetaType::QByteArray)
        return QStringLiteral("binary");
    if (id == QMetaType::Bool)
        return QStringLiteral("true/false");
    // A valid type without a word of its own keeps Qt's name, such as "QUuid".
    return type.isValid() ? QString::fromLatin1(type.name()) : QStringLiteral("unknown type");
}

QueueTableFindings inspectQueueColumns(const QList<core::DatabaseSession::Column>& columns,
                                       core::DatabaseSession::Family family) {
    QueueTableFindings findings;
    for (const Wanted& wanted : queueColumns) {
        const QString name = QString::fromUtf16(wanted.name);
        // Case is ignored because databases fold unquoted names differently: Oracle reports ID for
        // id. The wanted spelling, not the database's, goes into the findings.
        const auto column = std::find_if(columns.begin(), columns.end(),
                                         [&](const core::DatabaseSession::Column& c) {
                                             return c.name.compare(name, Qt::CaseInsensitive) == 0;
                                         });
        if (column == columns.end()) {
            findings.missing << name;
            continue;
        }
        const QString word = typeWord(column->type);
        // Added before the type is tested, so an unusable column stands in both present and
        // unusable; only a missing one is left out of present.
        findings.present << QStringLiteral("%1 (%2)").arg(name, word);
        if (!fits(wanted.need, column->type.id(), family))
            findings.unusable << QStringLiteral("%1 is of type %2, where %3 is needed")
                                     .arg(name, word, neededWord(wanted.need, family));
    }
    return findings;
}

QString schemaFileName(core::DatabaseSession::Family family) {
    switch (family) {
    case core::DatabaseSession::Family::Sqlite:
        return QStringLiteral("sqlite.sql");
    case core::DatabaseSession::Family::MySql:
        return QStringLiteral("mariadb.sql");
    case core::DatabaseSession::Family::PostgreSql:
        return QStringLiteral("postgresql.sql");
    case core::DatabaseSession::Family::SqlServer:
        return QStringLiteral("sqlserver.sql");
    case core::DatabaseSession::Family::Oracle:
        return QStringLiteral("oracle.sql");
    case core::DatabaseSession::Family::Other:
        break;
    }
    return {};
}

QString schemaPath(const QString& fileName) {
    const QDir programFolder(QCoreApplication::applicationDirPath());
    // For a program in /opt/relay/bin this gives /opt/relay/share/sms-relay/schema/sqlite.sql;
    // cleanPath folds the "bin/.." so that the operator sees a plain path.
    const QString installed = QDir::cleanPath(
        programFolder.filePath(QStringLiteral("../share/sms-relay/schema/") + fileName));
    const QString built = programFolder.filePath(QStringLiteral("schema/") + fileName);
    // The build's copy is taken only if it exists and the installed one does not, so with neither
    // the result names a file that is not there.
    if (!QFileInfo::exists(installed) && QFileInfo::exists(built))
        return built;
    return installed;
}

} // namespace relaycheck
