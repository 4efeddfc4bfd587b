/*
 * Runs the action and catches EDatabaseError alone; an exception of an unrelated type goes on to
 * the caller.
 */
#include "testkit/Failures.h"

#include "core/Exceptions.h"

namespace testkit {

QString databaseFailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDatabaseError& e) {
        return e.message();
    }
    return QStringLiteral("<no failure>");
}

} // namespace testkit
