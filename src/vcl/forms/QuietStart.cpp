#include "vcl/forms/QuietStart.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QtGlobal>
#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vcl {

namespace {

QtMessageHandler& handlerBefore() {
    static QtMessageHandler handler = nullptr;
    return handler;
}

void filterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg && isQtPlatformNoise(message))
        return;
    if (const QtMessageHandler next = handlerBefore())
        next(type, context, message);
    else
        qt_message_output(type, context, message);
}

QString accountName() {
    if (const passwd* account = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(account->pw_name);
    return QString::number(::geteuid());
}

// The runtime folder Qt picks without XDG_RUNTIME_DIR, made private; empty
// where it is not this account's own.
QString privateRuntimeFolder() {
    const QString folder = QDir::tempPath() + QStringLiteral("/runtime-") + accountName();
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid())
        return {};
    if ((status.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return {};
    return folder;
}

} // namespace

bool isQtPlatformNoise(const QString& message) {
    // The offscreen platform's windows lack what a window manager offers.
    if (message.startsWith(u"This plugin does not support "))
        return true;
    // The tray icon looks for a signal of the xcb platform on every other.
    return message == u"QObject::connect: No such signal "
                      u"QPlatformNativeInterface::systemTrayWindowChanged(QScreen*)";
}

void quietQtStart() {
    static bool done = false;
    if (done)
        return;
    done = true;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString folder = privateRuntimeFolder();
        if (!folder.isEmpty())
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    }
    handlerBefore() = qInstallMessageHandler(filterQtMessages);
}

} // namespace vcl
