#pragma once

#include <QString>
#include <functional>

namespace testkit {

// The message of the EDatabaseError that the action raises; "<no failure>"
// when it raises none.
QString databaseFailureOf(const std::function<void()>& action);

} // namespace testkit
