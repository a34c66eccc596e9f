#include "content/TFormSelectSound.h"

#include "ui_TFormSelectSound.h"

namespace corvane {

TFormSelectSound::TFormSelectSound(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , ui(std::make_unique<Ui::TFormSelectSound>())
{
    ui->setupUi(this);
    // Closing any window but the main one only hides it.
    setAttribute(Qt::WA_QuitOnClose, false);
}

TFormSelectSound::~TFormSelectSound() = default;

} // namespace corvane
