#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// Base of every failure the programs raise. The message says what failed
// (which file, which column, which URL), even where a caller shows only a
// fixed line of its own.
class Exception : public std::exception {
public:
    explicit Exception(const QString& message);

    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// What a failure says: an Exception's message, another exception's what()
// read as UTF-8, or that it is of unknown kind.
QString failureMessage(const std::exception_ptr& failure);

// Ends an event handler without an error box: the failure it stands for has
// been reported already.
class EAbort : public Exception {
public:
    using Exception::Exception;
};

// A text that is not the number, date or time it should be.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// An INI profile file that cannot be written.
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

// The desktop shell refused a resource (the notification-area icon).
class EOutOfResources : public Exception {
public:
    using Exception::Exception;
};

// A database, its driver or a statement failed, or a field cannot be read.
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

// The database refused a value given to a statement: longer than its column
// takes, a character the column's character set cannot hold, out of the
// column's range. The same value fails again however often it is sent; a
// shorter or different one may not.
class EDatabaseValueError : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// The database gave up a statement over what another session holds or did:
// the wait for its lock ran into the lock-wait bound, or the statement lost a
// deadlock or (on a Galera cluster) a certification conflict. The statement
// was not carried out; the same statement may go through once the other
// session is done.
class EDatabaseLockConflict : public EDatabaseError {
public:
    enum class Kind {
        WaitRanOut, // waited as long as the lock wait allows
        Lost,       // chosen as the loser at once
    };

    EDatabaseLockConflict(const QString& message, Kind kind)
        : EDatabaseError(message)
        , kind_(kind) {}

    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// An HTTP exchange failed: no answer, or an answer whose status is refused.
class EHttpError : public Exception {
public:
    using Exception::Exception;
};

// An HTTP request that never left: no byte of it was written to a
// connection that the server accepted. The name did not resolve, the
// connection was refused or timed out, the TLS handshake or the certificate
// failed, the proxy could not be reached, or the request was cancelled before
// it was written. The server cannot have acted on it.
class EHttpNotSent : public EHttpError {
public:
    using EHttpError::EHttpError;
};

// An index outside a list.
class EListError : public Exception {
public:
    using Exception::Exception;
};
