/*
 * Installs a handler that captures this object, so the destructor has to put an empty one in its
 * place.
 */
#include "testkit/ErrorBoxes.h"

#include "vcl/forms/Application.h"

namespace testkit {

ErrorBoxes::ErrorBoxes() {
    TApplication::setErrorBoxHandlerForTesting(
        [this](const QString& caption, const QString& text) { shown << caption + u'|' + text; });
}

ErrorBoxes::~ErrorBoxes() {
    TApplication::setErrorBoxHandlerForTesting({});
}

} // namespace testkit
