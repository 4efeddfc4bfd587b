#include "core/Exceptions.h"

Exception::Exception(const QString& message)
    : message_(message)
    , utf8_(message.toUtf8()) {}

QString failureMessage(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Exception& known) {
        return known.message();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("a failure of unknown kind");
    }
}
