#pragma once

namespace corvane {

// The application object's title: the caption of the default error report.
inline constexpr auto kApplicationTitle = u"Программа управления радаром Corvane";

} // namespace corvane
