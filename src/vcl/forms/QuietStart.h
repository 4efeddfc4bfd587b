#pragma once

#include <QString>

namespace vcl {

// A start without Qt's messages that a user cannot act on: TApplication calls
// this before Qt's own start, so every window program has it.
// - With no XDG_RUNTIME_DIR set (a service, a shell without a login
//   session), it names a private runtime folder: the one Qt would pick,
//   runtime-<account> in the temporary folder, made with mode 0700 (or given
//   that mode where it is the account's own folder already). A folder that
//   is not the account's own, or that cannot be made, is left to Qt, which
//   says so.
// - It drops the known messages of Qt's platform plugins that name no fault
//   of the program or its setup ("This plugin does not support raise()" on
//   the offscreen platform, the tray's missing systemTrayWindowChanged
//   signal there) and passes every other message on to the handler that was
//   installed before it.
// Calling it again does nothing more.
void quietQtStart();

// True for a message that quietQtStart drops.
bool isQtPlatformNoise(const QString& message);

} // namespace vcl
