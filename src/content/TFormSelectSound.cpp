#include "content/TFormSelectSound.h"

#include "ui_TFormSelectSound.h"

#include "common/Waiting.h"
#include <QGuiApplication>
#include <QListWidgetItem>
#include <QScreen>

namespace corvane {

namespace {

// The client area the form was drawn for; the controls keep their distances
// to the edges they are anchored to.
constexpr int kDesignWidth = 255;
constexpr int kDesignHeight = 192;

} // namespace

TFormSelectSound::TFormSelectSound(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , ui(std::make_unique<Ui::TFormSelectSound>())
{
    ui->setupUi(this);
    QFont windowFont = font();
    windowFont.setPixelSize(11);
    setFont(windowFont);
    // Closing any window but the main one only hides it.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowModality(Qt::ApplicationModal);

    connect(ui->bbtnSelectSound, &QPushButton::clicked, this, &TFormSelectSound::bbtnSelectSoundClick);
    connect(ui->bbtnCancel, &QPushButton::clicked, this, &TFormSelectSound::bbtnCancelClick);
    // clicked, not toggled: the box acts only when the user clicks it.
    connect(ui->chbSelectAll, &QCheckBox::clicked, this, &TFormSelectSound::chbSelectAllClick);
}

TFormSelectSound::~TFormSelectSound() = default;

bool TFormSelectSound::LoadSoundList(const QString &path, TSoundInfo &info)
{
    if (!readSoundCatalogue(path, info))
        return false;
    ui->chlboxSounds->clear();
    for (const QString &name : std::as_const(info.Names)) {
        auto *item = new QListWidgetItem(name, ui->chlboxSounds);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    if (ui->chlboxSounds->count() > 0)
        ui->chlboxSounds->setCurrentRow(0);
    return true;
}

void TFormSelectSound::selectSounds(TSoundInfo &info)
{
    showModal();
    const int count = qMin<int>(ui->chlboxSounds->count(), int(info.Selected.size()));
    for (int i = 0; i < count; ++i) {
        if (ui->chlboxSounds->item(i)->checkState() == Qt::Checked)
            info.Selected.setBit(i);
    }
}

void TFormSelectSound::showModal()
{
    if (m_modal)
        return; // already running
    if (m_anchor) {
        move(m_anchor->frameGeometry().center() - rect().center());
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    show();
    activateWindow();
    if (isHidden())
        return;
    m_modal = true;
    Waiting own;
    const Waiting::Outcome outcome = (m_waiting ? *m_waiting : own).until([this] { return isHidden(); }, -1);
    m_modal = false;
    if (outcome != Waiting::Outcome::Done) {
        // Cancelled: nothing is chosen.
        setAllTicks(false);
        hide();
    }
}

void TFormSelectSound::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The title bar's close button ends the run like "Начать загрузку": the
    // modal wait sees the window hidden.
}

void TFormSelectSound::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int dw = width() - kDesignWidth;
    const int dh = height() - kDesignHeight;
    ui->bbtnSelectSound->move(8, 159 + dh);
    ui->bbtnCancel->move(172 + dw, 159 + dh);
    ui->chlboxSounds->resize(242 + dw, 122 + dh);
    ui->chbSelectAll->move(96, 136 + dh);
}

void TFormSelectSound::bbtnSelectSoundClick()
{
    close();
}

void TFormSelectSound::bbtnCancelClick()
{
    setAllTicks(false);
    close();
}

void TFormSelectSound::chbSelectAllClick()
{
    setAllTicks(ui->chbSelectAll->isChecked());
}

void TFormSelectSound::setAllTicks(bool ticked)
{
    for (int i = 0; i < ui->chlboxSounds->count(); ++i)
        ui->chlboxSounds->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

} // namespace corvane
