#include "app/TFormAbout.h"

#include "resources/AppResources.h"
#include "ui_TFormAbout.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

using namespace Qt::StringLiterals;

namespace corvane {

TFormAbout::TFormAbout(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , ui(std::make_unique<Ui::TFormAbout>())
{
    ui->setupUi(this);
    setAttribute(Qt::WA_QuitOnClose, false);

    // Background: the system's info-text colour; the labels are light on it.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QPalette().color(QPalette::ToolTipText));
    setPalette(pal);

    for (QLabel *label : findChildren<QLabel *>()) {
        QFont font = label->font();
        font.setFamily(u"Tahoma"_s);
        font.setPixelSize(19);
        label->setFont(font);
    }
    // The web address is opaque: it paints its own background.
    ui->lSite->setAutoFillBackground(true);

    const QPixmap picture = makerPicture();
    ui->Image1->setPixmap(picture.scaled(ui->Image1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

TFormAbout::~TFormAbout() = default;

void TFormAbout::showEvent(QShowEvent *event)
{
    // Centred on the screen each time it is shown.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QWidget::showEvent(event);
}

} // namespace corvane
