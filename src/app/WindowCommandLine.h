#pragma once

#include <QString>

#include <optional>

namespace corvane {

// The window takes no arguments, but answers --help and --version as any
// program on the system does (the manual page is made from them), without
// needing a display. Returns the exit code when one of them was asked for
// and answered.
std::optional<int> answerInformationRequest(int argc, char **argv);

// Any argument but --trace FILE and Qt's own start options (-session ID,
// -platform NAME, ...) is refused, with a short usage on standard error,
// before a window or a display is needed: a mistyped option must not open
// the window as if nothing were wrong. Returns the exit code (2) then.
std::optional<int> refuseUnknownArguments(int argc, char **argv);

// The one argument the window takes: --trace FILE (or --trace=FILE), where
// it writes a trace of every exchange. Empty when not given; nothing (after
// saying why on standard error) when --trace has no file.
std::optional<QString> traceArgument(int argc, char **argv);

// Whether the window has a display to go on, judged from the environment
// before Qt is started: Qt's own answer to a missing one is an abort with
// advice to reinstall. Only the desktop platforms (the default, xcb,
// wayland) need DISPLAY or WAYLAND_DISPLAY.
bool displayAvailable();
// Says on standard error that there is no display and that corvane-cli does
// the same job; returns the exit code.
int reportNoDisplay();

// In a sway session, which draws the title bar and frame of every window
// itself, tells Qt's Wayland plugin to leave out its own window decorations
// (QT_WAYLAND_DISABLE_WINDOWDECORATION), unless the person has said
// otherwise: merely offering them makes the plugin start OpenGL (EGL) before
// the first paint, a tenth of a second and more without a graphics driver.
// Call before the application object is made.
void leaveDecorationsToSway();

} // namespace corvane
