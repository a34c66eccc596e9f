#pragma once

#include <QPixmap>

namespace corvane {

// The maker's 280 x 80 picture, shown by the About and feedback windows.
QPixmap makerPicture();
// The program's icon.
QPixmap programIcon();

} // namespace corvane
