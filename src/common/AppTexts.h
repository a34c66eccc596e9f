#pragma once

#include <QString>

namespace corvane {

// The application object's title: the caption of the default error report.
inline QString applicationTitle() { return QStringLiteral("Программа управления радаром Corvane"); }

} // namespace corvane
