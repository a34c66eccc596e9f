#include "device/TFormInfo.h"

#include "ui_TFormInfo.h"

#include <QLabel>

namespace corvane {

namespace {

// Designer fonts are in points; the window's fonts are fixed in pixels so
// that the fixed-size window holds its labels at any screen density.
constexpr int kWindowFontPixels = 11;
constexpr int kLabelFontPixels = 16;

} // namespace

TFormInfo::TFormInfo(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint)
    , ui(std::make_unique<Ui::TFormInfo>())
{
    ui->setupUi(this);

    QFont windowFont = font();
    windowFont.setPixelSize(kWindowFontPixels);
    setFont(windowFont);
    for (QLabel *label : findChildren<QLabel *>()) {
        QFont labelFont = label->font();
        labelFont.setPixelSize(kLabelFontPixels);
        label->setFont(labelFont);
    }
    setFixedSize(439, 223);
}

TFormInfo::~TFormInfo() = default;

void TFormInfo::showIdentity(const DeviceIdentity &, const IdentityDisplay &display)
{
    ui->lModelValue->setText(display.model);
    ui->lSerialNumberValue->setText(display.serialNumber);
    ui->lDatabaseVersionValue->setText(display.databaseVersion);
    ui->lFirmwareVersionValue->setText(display.firmwareVersion);
    ui->lPlateVerValue->setText(display.plateVersion);
    ui->lProgramVersionValue->setText(display.programVersion);
}

} // namespace corvane
