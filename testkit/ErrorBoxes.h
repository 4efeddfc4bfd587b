#pragma once

#include <QStringList>

namespace testkit {

// Records every error box of the application object for the life of the
// guard, as "caption|text", instead of showing it.
class ErrorBoxes {
public:
    ErrorBoxes();
    ~ErrorBoxes();
    ErrorBoxes(const ErrorBoxes&) = delete;
    ErrorBoxes& operator=(const ErrorBoxes&) = delete;

    QStringList shown;
};

} // namespace testkit
