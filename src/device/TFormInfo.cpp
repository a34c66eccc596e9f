#include "device/TFormInfo.h"

#include "ui_TFormInfo.h"

#include "common/VisibleText.h"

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
        // The values are the detector's bytes: shown as text, never read as markup.
        label->setTextFormat(Qt::PlainText);
    }
    setFixedSize(439, 223);
}

TFormInfo::~TFormInfo() = default;

void TFormInfo::showIdentity(const DeviceIdentity &, const IdentityDisplay &display)
{
    // The texts come from the detector's bytes: a line break or an escape
    // among them would put part of a value on a hidden second line.
    ui->lModelValue->setText(withVisibleControls(display.model));
    ui->lSerialNumberValue->setText(withVisibleControls(display.serialNumber));
    ui->lDatabaseVersionValue->setText(withVisibleControls(display.databaseVersion));
    ui->lFirmwareVersionValue->setText(withVisibleControls(display.firmwareVersion));
    ui->lPlateVerValue->setText(withVisibleControls(display.plateVersion));
    ui->lProgramVersionValue->setText(withVisibleControls(display.programVersion));
}

} // namespace corvane
