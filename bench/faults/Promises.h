#pragma once

#include <QtGlobal>

// The bounds the gateways promise, which a run checks, and the run's own
// column length for the answer.
namespace promise {

// Every HTTP request ends within this many seconds, whatever the service does.
inline constexpr double httpTotalSeconds = 60;
// Every database statement (and lock wait) ends within this many seconds.
inline constexpr double statementSeconds = 30;
// An answer body longer than this is a failed request.
inline constexpr qsizetype answerCapBytes = 1024 * 1024;
// While the service cannot be reached or says "not now" the queue is held:
// the next request waits for the Retry-After, or else for a pause that
// starts at this many seconds and doubles at each attempt ...
inline constexpr double holdFirstPauseSeconds = 1;
// ... up to this many.
inline constexpr double holdLongestPauseSeconds = 60;
// The run's sendvtag column: VARCHAR of this many characters, in strict SQL mode.
inline constexpr qsizetype sendvtagCharacters = 64;

} // namespace promise
