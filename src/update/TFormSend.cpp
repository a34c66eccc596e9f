#include "update/TFormSend.h"

#include "ui_TFormSend.h"

namespace corvane {

TFormSend::TFormSend(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , ui(std::make_unique<Ui::TFormSend>())
{
    ui->setupUi(this);
    // Closing any window but the main one only hides it.
    setAttribute(Qt::WA_QuitOnClose, false);
}

TFormSend::~TFormSend() = default;

} // namespace corvane
