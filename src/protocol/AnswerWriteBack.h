#pragma once

#include "cycle/CycleOutcome.h"
#include "vcl/data/Field.h"

#include <QString>
#include <functional>

// Storing the service's answer in sendvtag when the column does not take it
// whole.
namespace protocol::queue {

// How notes to the operator name a row: by the field id among these, as read
// ("row id 5").
QString rowName(const TFieldList& fields);

// Writes the answer with `write` (the edition's write-back with that answer).
// Where the database refuses the answer as a value (EDatabaseValueError:
// longer than sendvtag takes, a character the column's character set cannot
// hold), it writes the longest start of the answer that the column takes
// instead, cut between two characters, never inside one. `declaredLength` is
// sendvtag's declared length (Field.h: characters, or bytes, which bound the
// characters from above; -1: unknown): nothing longer is tried, and it is
// tried first; then the range between the longest start written and the
// shortest refused is halved, so a write-back takes at most about
// log2(length) + 2 statements. Where no start is taken, not even an empty
// one, `writeTakenOnly` runs (vtag 1 alone), or, without one, the refusal is
// raised. Any other failure is raised as it came, unless a start was written
// already, which then stands. Gives what was stored.
cycle::StoredAnswer writeAnswerThatFits(const QString& answer, int declaredLength,
                                        const std::function<void(const QString& answer)>& write,
                                        const std::function<void()>& writeTakenOnly);

} // namespace protocol::queue
