#pragma once

#include <QImage>
#include <QList>

// The pictures the programs' tray icons animate through, 32 x 16 each, drawn
// in one place so that a window's image list and the icon of its menu entry
// (packaging/IconExport.cpp) are the same pictures. Needs no window.
namespace tray::images {

inline constexpr int width = 32;
inline constexpr int height = 16;

// multi-relay's: a message bubble, lit and dim.
QList<QImage> messageBubble();
// mysql-relay's, ado-relay's and ado-relay-auto's: an envelope in two
// colours, so that the animation shows.
QList<QImage> envelope();

// The image each program's tray icon shows first.
inline constexpr int multiRelayFirst = 0;
inline constexpr int mysqlRelayFirst = 1;
inline constexpr int adoRelayFirst = 1;
inline constexpr int adoRelayAutoFirst = 0;

} // namespace tray::images
