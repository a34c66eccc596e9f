#pragma once

#include <QString>

namespace corvane {

// Outside text (the detector's fields, a catalogue name, a server's reason
// phrase) as a person is shown it, in a window or on a terminal: every
// control character becomes a visible '?', so that none of it steers a
// terminal or breaks a one-line label onto a hidden second line.
// keepLayout lets line breaks and tabs through (a box's own text).
QString withVisibleControls(QString text, bool keepLayout = false);

} // namespace corvane
