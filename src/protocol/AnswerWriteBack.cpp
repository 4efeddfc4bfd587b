#include "protocol/AnswerWriteBack.h"

#include "core/Exceptions.h"

#include <QList>
#include <exception>

namespace protocol::queue {

namespace {

// Where each start of the text ends, counted in characters (code points): a
// pair of surrogates is one character.
QList<qsizetype> characterEnds(const QString& text) {
    QList<qsizetype> ends{0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ends.append(i + 1);
    }
    return ends;
}

} // namespace

QString rowName(const TFieldList& fields) {
    const TField* id = fields.find(u"id");
    if (!id)
        return QStringLiteral("a row without an id");
    return QStringLiteral("row id %1")
        .arg(id->isNull() ? QStringLiteral("NULL") : id->value().toString());
}

cycle::StoredAnswer writeAnswerThatFits(const QString& answer, int declaredLength,
                                        const std::function<void(const QString& answer)>& write,
                                        const std::function<void()>& writeTakenOnly) {
    std::exception_ptr refusal;
    try {
        write(answer);
        return {cycle::Stored::Whole, 0, 0};
    } catch (const EDatabaseValueError&) {
        refusal = std::current_exception();
    }
    const QList<qsizetype> ends = characterEnds(answer);
    const qsizetype characters = ends.size() - 1;
    const bool bounded = declaredLength >= 0 && declaredLength < characters;
    qsizetype written = -1;                                        // the longest start written
    qsizetype refused = bounded ? declaredLength + 1 : characters; // the shortest refused
    qsizetype next = bounded ? declaredLength : (characters - 1) / 2;
    while (written < next && next < refused) {
        try {
            write(answer.left(ends.at(next)));
            written = next;
        } catch (const EDatabaseValueError&) {
            refused = next;
            refusal = std::current_exception();
        } catch (const EDatabaseError&) {
            if (written < 0)
                throw;
            break;
        }
        next = written + (refused - written) / 2;
    }
    if (written >= 0)
        return {cycle::Stored::Cut, characters, written};
    if (!writeTakenOnly)
        std::rethrow_exception(refusal);
    writeTakenOnly();
    return {cycle::Stored::TakenOnly, characters, 0};
}

} // namespace protocol::queue
