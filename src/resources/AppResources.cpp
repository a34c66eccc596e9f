#include "resources/AppResources.h"

#include <QString>

using namespace Qt::StringLiterals;

// Resources of a static library are registered by name from outside any namespace.
static void initAppResources()
{
    Q_INIT_RESOURCE(app);
}

namespace corvane {

QPixmap makerPicture()
{
    initAppResources();
    return QPixmap(u":/corvane/maker.png"_s);
}

} // namespace corvane

QPixmap corvane::programIcon()
{
    initAppResources();
    return QPixmap(u":/corvane/corvane.png"_s);
}
