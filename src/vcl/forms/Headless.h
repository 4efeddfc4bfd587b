#pragma once

namespace vcl {

// Lets a gateway run on a machine without a screen as it runs on a desktop.
// Each gateway's main calls this before it creates the application object:
// - with no display (DISPLAY and WAYLAND_DISPLAY empty) and no window
//   platform chosen (QT_QPA_PLATFORM empty), it picks the offscreen
//   platform, on which Qt needs no display (without one, a Qt program aborts)
//   and says so on standard error;
// - a standard output whose reader has gone no longer ends the process
//   (SIGPIPE is ignored): the Log memo's lines go there, and a gateway keeps
//   relaying when nobody reads them.
void prepareHeadlessRun();

// True when a display is named (DISPLAY or WAYLAND_DISPLAY) or a window
// platform chosen (QT_QPA_PLATFORM): a window program may then try to open
// its window.
bool displayNamed();

// True when the application runs on a platform without a screen (offscreen,
// minimal), where nobody sees its windows or can click them.
bool runsWithoutScreen();

} // namespace vcl
