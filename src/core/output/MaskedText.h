#pragma once

#include <QString>

// Secrets taken out of text that is shown to an operator.
namespace core {

// The text with the user-info of every URL in it ("user:secret@" after
// "scheme://") replaced by "******@", so that neither the user nor the
// password shows.
QString maskUrlUserInfo(const QString& text);

// The text with the user-info of every URL masked, and the value of every
// password key ("pwd=", "password=", as in a query or a connection string,
// in any case) replaced by "******": for causes of failures, whose text
// comes from drivers and libraries.
QString maskSecrets(const QString& text);

} // namespace core
