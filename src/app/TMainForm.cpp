#include "app/TMainForm.h"

#include "app/WindowDialogs.h"
#include "common/AppTexts.h"
#include "common/Settings.h"
#include "content/FileFlows.h"
#include "content/SoundFlow.h"
#include "content/TFormSelectSound.h"
#include "device/DeviceLink.h"
#include "device/OperationGuard.h"
#include "device/PortDiscovery.h"
#include "device/PosixSerialTransport.h"
#include "device/TFormInfo.h"
#include "device/UdevPortEnumerator.h"
#include "update/Account.h"
#include "update/AccountStore.h"
#include "update/Exchange.h"
#include "update/CurlHttpTransport.h"
#include "update/ServerUpdates.h"
#include "update/TFormSend.h"
#include "ui_TMainForm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QThread>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

constexpr int kWatchIntervalMs = 1000;
constexpr int kProgressFlushMs = 20;

QFont formFont(int pixelSize)
{
    QFont font(u"Tahoma"_s);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

TMainForm::TMainForm(const Options &options, QWidget *parent)
    : QMainWindow(parent,
                  Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                      | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , ui(std::make_unique<Ui::TMainForm>())
    , m_dialogs(options.dialogs ? options.dialogs : std::make_shared<WindowDialogs>())
    , m_soundCatalogue(options.soundCatalogue)
{
    ui->setupUi(this);
    setFont(formFont(11));

    // The status bar shows one simple panel. A label rather than a status
    // message, so that menu hover tips do not wipe the operation's outcome.
    m_statusLabel = new QLabel(ui->stbarWork);
    m_statusLabel->setObjectName(u"stbarWorkText"_s);
    ui->stbarWork->addWidget(m_statusLabel, 1);

    // Single fixed border: the window takes the size of its contents.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    connect(ui->bbtnLoadSound, &QPushButton::clicked, this, &TMainForm::bbtnLoadSoundClick);
    connect(ui->bbtnLoadBaseFromInet, &QPushButton::clicked, this, &TMainForm::bbtnLoadBaseFromInetClick);
    connect(ui->bbtnLoadFirmwareFromInet, &QPushButton::clicked, this,
            &TMainForm::bbtnLoadFirmwareFromInetClick);
    connect(ui->bbtnLoadBaseGPS, &QPushButton::clicked, this, &TMainForm::bbtnLoadBaseGPSClick);
    connect(ui->bbtnLoadFirmware, &QPushButton::clicked, this, &TMainForm::bbtnLoadFirmwareClick);
    connect(ui->bbExit, &QPushButton::clicked, this, &TMainForm::bbExitClick);
    connect(ui->mmExit, &QAction::triggered, this, &TMainForm::bbExitClick);
    connect(ui->mmResetLogin, &QAction::triggered, this, &TMainForm::mmResetLoginClick);
    connect(ui->mmInfoDevice, &QAction::triggered, this, &TMainForm::mmInfoDeviceClick);
    connect(ui->mmSend, &QAction::triggered, this, &TMainForm::mmSendClick);
    connect(ui->mmCompany, &QAction::triggered, this, &TMainForm::mmCompanyClick);

    const QString port = options.port.isEmpty() ? configuredPort() : options.port;
    std::unique_ptr<PortEnumerator> enumerator;
    if (port.isEmpty() && QDir::cleanPath(options.sysfsRoot) == u"/"_s)
        enumerator = makeWatchedPortEnumerator();
    else if (port.isEmpty())
        enumerator = std::make_unique<SysfsPortEnumerator>(options.sysfsRoot);
    else
        enumerator = std::make_unique<ConfiguredPortEnumerator>(port);
    m_link = std::make_unique<DeviceLink>(
        *this, std::move(enumerator), std::make_unique<PosixSerialTransport>(),
        options.serverBase.isEmpty() ? serverBase() : options.serverBase,
        QCoreApplication::applicationFilePath());
    connect(m_link.get(), &DeviceLink::contentControlsEnabled, this, &TMainForm::setContentControlsEnabled);
    m_exchange = std::make_unique<Exchange>(*this, std::make_unique<CurlHttpTransport>());
    m_account = std::make_unique<AccountStore>();
    m_desktop = new WindowDesktop(this, ui->ProgressBar, [this] { return statusText(); }, options.desktop);
    connect(m_link.get(), &DeviceLink::operationRunningChanged, m_desktop, &WindowDesktop::operationRunningChanged);

    m_timer = new QTimer(this);
    m_timer->setObjectName(u"Timer"_s);
    m_timer->setInterval(kWatchIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &TMainForm::TimerTimer);

    // Construction as the program has always done it: status, controls off,
    // a pause for the device to settle, then the watch starts.
    setStatus(u"Устройство не подключено"_s);
    setContentControlsEnabled(false);
    if (options.startupPauseMs > 0)
        QThread::msleep(static_cast<unsigned long>(options.startupPauseMs));
    m_timer->start();
    m_sinceFlush.start();
}

TMainForm::~TMainForm() = default;

void TMainForm::setSecondaryWindows(const SecondaryWindows &windows)
{
    m_windows = windows;
    if (auto *info = qobject_cast<TFormInfo *>(m_windows.FormInfo))
        connect(m_link.get(), &DeviceLink::identified, info, &TFormInfo::showIdentity);
    if (auto *selectSound = qobject_cast<TFormSelectSound *>(m_windows.FormSelectSound))
        selectSound->setAnchorWindow(this);
    if (auto *send = qobject_cast<TFormSend *>(m_windows.FormSend)) {
        send->setHooks({this, [this] { return isBusy(); },
                        [this](const QByteArray &body) { SendFeedback(*m_link, *m_exchange, *m_account, body); }});
    }
}

void TMainForm::setContentControlsEnabled(bool enabled)
{
    for (QWidget *button : {static_cast<QWidget *>(ui->bbtnLoadSound), static_cast<QWidget *>(ui->bbtnLoadBaseGPS),
                            static_cast<QWidget *>(ui->bbtnLoadFirmware),
                            static_cast<QWidget *>(ui->bbtnLoadBaseFromInet),
                            static_cast<QWidget *>(ui->bbtnLoadFirmwareFromInet)})
        button->setEnabled(enabled);
    ui->mmResetLogin->setEnabled(enabled);
}

// ---- Frontend -------------------------------------------------------------

void TMainForm::setStatus(const QString &text)
{
    m_statusLabel->setText(text);
}

QString TMainForm::statusText() const
{
    return m_statusLabel->text();
}

void TMainForm::messageBox(const QString &text, const QString &caption, Icon icon)
{
    m_dialogs->messageBox(text, caption, icon);
}

void TMainForm::errorReport(const QString &text)
{
    m_dialogs->messageBox(text, applicationTitle(), Icon::Error);
}

bool TMainForm::askYesNo(const QString &text, const QString &caption)
{
    return m_dialogs->askYesNo(text, caption);
}

void TMainForm::progressShow()
{
    flushProgress();
    ui->ProgressBar->show();
    m_desktop->progressShown();
}

void TMainForm::progressHide()
{
    flushProgress();
    ui->ProgressBar->hide();
    m_desktop->progressHidden(m_link->operationRunning());
}

bool TMainForm::isBusy() const
{
    // The running operation is the busy state, held by the link's operation
    // guard; the bar is only its visible sign.
    return m_link->operationRunning();
}

bool TMainForm::mayLeave()
{
    // Leaving in the middle of a transfer can leave the detector with half an
    // image. The watch's identification exchange loses nothing: it is cut
    // short instead.
    if (isBusy() && !m_link->watchIdentifying())
        return false;
    m_link->abandonWaits();
    return true;
}

void TMainForm::progressSetRange(int minimum, int maximum)
{
    m_progressMinimum = minimum;
    m_progressMaximum = qMax(minimum, maximum);
    m_progressValue = qBound(minimum, m_progressValue, m_progressMaximum);
    m_progressOverflow = false;
    // An empty range (a content shorter than one step) would turn the widget
    // into a busy indicator; it shows an empty bar, full after the step.
    ui->ProgressBar->setRange(minimum, qMax(m_progressMaximum, minimum + 1));
    flushProgress();
}

void TMainForm::progressSetPosition(int position)
{
    m_progressValue = qBound(m_progressMinimum, position, m_progressMaximum);
    m_progressOverflow = false;
    flushProgress();
}

void TMainForm::progressStep()
{
    if (m_progressValue < m_progressMaximum)
        ++m_progressValue;
    else
        m_progressOverflow = true;
    // Pumping brings the widget up to date; a caller that steps without
    // pumping still sees it move, checked every 64th step to keep the
    // clock off the per-packet path.
    if ((++m_stepsSinceCheck & 63) == 0 && m_sinceFlush.hasExpired(kProgressFlushMs))
        flushProgress();
}

void TMainForm::httpWork(qint64 received, qint64 total)
{
    // The bar counts answer pieces; the bytes give the time left.
    m_desktop->bytesMoved(received, total);
}

void TMainForm::flushProgress()
{
    const bool emptyRange = m_progressMaximum == m_progressMinimum;
    ui->ProgressBar->setValue(emptyRange && m_progressOverflow ? m_progressMinimum + 1 : m_progressValue);
    m_sinceFlush.restart();
    const int span = m_progressMaximum - ui->ProgressBar->minimum();
    if (span > 0)
        m_desktop->progressMoved(double(m_progressValue - ui->ProgressBar->minimum()) / span);
}

void TMainForm::pumpEvents()
{
    flushProgress();
    QCoreApplication::processEvents();
}

// ---- Handlers ---------------------------------------------------------------
// While an operation runs (the progress bar is its visible sign) the content
// commands, the account reset, the feedback window and the exit command do
// nothing.

void TMainForm::bbtnLoadSoundClick()
{
    if (isBusy())
        return;
    auto *selection = qobject_cast<TFormSelectSound *>(m_windows.FormSelectSound);
    if (!selection)
        return;
    // One guard for the whole run: between two sounds the bar is down, but
    // no other operation may start and the watch must not identify.
    const OperationGuard operation(*m_link);
    SoundPlaces places = defaultSoundPlaces();
    if (!m_soundCatalogue.isEmpty())
        places.catalogue = m_soundCatalogue;
    loadSounds(*m_link, *selection, places);
}

void TMainForm::bbtnLoadBaseFromInetClick()
{
    if (isBusy())
        return;
    updateFromServer(*m_link, *m_exchange, *m_account, databaseUpdateKind());
}

void TMainForm::bbtnLoadFirmwareFromInetClick()
{
    if (isBusy())
        return;
    updateFromServer(*m_link, *m_exchange, *m_account, firmwareUpdateKind());
}

void TMainForm::bbtnLoadBaseGPSClick()
{
    loadFile(databaseFileKind());
}

void TMainForm::bbtnLoadFirmwareClick()
{
    loadFile(firmwareFileKind());
}

void TMainForm::loadFile(const ContentFileKind &kind)
{
    if (isBusy())
        return;
    const QString fileName = m_dialogs->getOpenFileName(this);
    if (fileName.isEmpty())
        return; // cancelled: nothing at all happens
    const OperationGuard operation(*m_link);
    loadContentFile(*m_link, kind, fileName);
}

void TMainForm::mmResetLoginClick()
{
    if (isBusy())
        return;
    const OperationGuard operation(*m_link);
    ResetLogin(*m_exchange, *m_account, m_link->updateUrl());
}

void TMainForm::bbExitClick()
{
    if (isBusy() && !m_link->watchIdentifying())
        return;
    close();
}

void TMainForm::mmSendClick()
{
    if (isBusy())
        return;
    showOrRaise(m_windows.FormSend);
}

void TMainForm::mmInfoDeviceClick()
{
    showOrRaise(m_windows.FormInfo);
}

void TMainForm::mmCompanyClick()
{
    showOrRaise(m_windows.FormAbout);
}

void TMainForm::showOrRaise(QWidget *window)
{
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

void TMainForm::TimerTimer()
{
    m_link->watchTick();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // The close box obeys the busy flag like "Выход".
    if (!mayLeave()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

} // namespace corvane
