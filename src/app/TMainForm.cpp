#include "app/TMainForm.h"

#include "app/WindowDialogs.h"
#include "common/AppTexts.h"
#include "common/Settings.h"
#include "content/FileFlows.h"
#include "content/SoundFlow.h"
#include "content/TFormSelectSound.h"
#include "device/DeviceLink.h"
#include "device/UdevPortEnumerator.h"
#include "device/TFormInfo.h"
#include "engine/Session.h"
#include "history/SupportReport.h"
#include "history/TFormHistory.h"
#include "history/WriteHistory.h"
#include "trace/Trace.h"
#include "update/TFormSend.h"
#include "ui_TMainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QResizeEvent>
#include <QSocketNotifier>
#include <QTextDocument>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

constexpr int kWatchIntervalMs = 1000;
// The resting watch's tick with no detector, for a system whose port events
// never come (a container without udev): the search's own re-check period.
constexpr int kRestingTickMs = int(UdevPortEnumerator::kSearchAnywayMs);
constexpr int kProgressFlushMs = 20;
// The bar's right edge when it has the window's width to itself.
constexpr int kBarRight = 432;

// The status panel: the text cut with "…" to the width the fixed window
// gives it. A long name (a sound's, a server's reason) must not widen the
// window past the screen; statusText() keeps the whole text.
class StatusLabel : public QLabel
{
public:
    explicit StatusLabel(QWidget *parent)
        : QLabel(parent)
    {
        // The window takes the size of its contents: the text must not be one.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(0);
        // A server's version or a sound's name is text, never markup: a
        // "<table height=700>" must not turn the status bar into a block.
        setTextFormat(Qt::PlainText);
    }
    void setFullText(const QString &text)
    {
        m_full = text;
        elide();
    }
    const QString &fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide()
    {
        const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, contentsRect().width());
        setText(shown);
        // A tooltip reads markup whatever the label does: the whole text goes
        // in escaped.
        setToolTip(shown == m_full ? QString() : Qt::convertFromPlainText(m_full, Qt::WhiteSpaceNormal));
        // A screen reader reads the whole status, as the tool tip shows it.
        setAccessibleName(shown == m_full ? QString() : m_full);
    }

    QString m_full;
};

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
    , m_quit(options.quit ? options.quit : [] { QCoreApplication::quit(); })
{
    ui->setupUi(this);
    setFont(formFont(11));

    // The status bar shows one simple panel. A label rather than a status
    // message, so that menu hover tips do not wipe the operation's outcome.
    m_statusLabel = new StatusLabel(ui->stbarWork);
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
    connect(ui->bbtnCancel, &QPushButton::clicked, this, &TMainForm::bbtnCancelClick);
    connect(ui->mmExit, &QAction::triggered, this, &TMainForm::bbExitClick);
    connect(ui->mmResetLogin, &QAction::triggered, this, &TMainForm::mmResetLoginClick);
    connect(ui->mmInfoDevice, &QAction::triggered, this, &TMainForm::mmInfoDeviceClick);
    connect(ui->mmSend, &QAction::triggered, this, &TMainForm::mmSendClick);
    connect(ui->mmCompany, &QAction::triggered, this, &TMainForm::mmCompanyClick);
    connect(ui->mmHistory, &QAction::triggered, this, &TMainForm::mmHistoryClick);

    SessionOptions session;
    session.port = options.port.isEmpty() ? configuredPort() : options.port;
    m_configuredPort = session.port;
    if (!options.tracePath.isEmpty()) {
        QString why;
        // A trace that cannot be written is said at once; the window works on without it.
        session.trace = Trace::start(options.tracePath, u"corvane-updater"_s, why);
        if (!session.trace)
            m_dialogs->messageBox(WindowTexts::tr("Трассировка не ведётся: %1").arg(why), WindowTexts::tr("Внимание"),
                Frontend::Icon::Warning);
        else
            session.trace->setFailureNotice([](const QString &why) {
                qWarning("%s", qPrintable(WindowTexts::tr("corvane-updater: the trace stops here: %1").arg(why)));
            });
    }
    session.programName = u"corvane-updater"_s;
    session.sysfsRoot = options.sysfsRoot;
    session.watchedSearch = true;
    if (options.portSearch)
        session.enumerator = options.portSearch();
    session.serverBase = options.serverBase.isEmpty() ? serverBase() : options.serverBase;
    m_serverBase = session.serverBase;
    session.writeLock = options.writeLock;
    m_session = std::make_unique<Session>(*this, std::move(session));
    DeviceLink &link = m_session->link();
    connect(&link, &DeviceLink::contentControlsEnabled, this, &TMainForm::setContentControlsEnabled);
    // A detector the watch has just identified (plugged in, or back after a
    // failure) is checked against the server once the tick is over.
    connect(&link, &DeviceLink::identified, this, [this] {
        if (m_session->link().watchIdentifying())
            m_checkDue = true;
    });
    m_desktop = new WindowDesktop(this, ui->ProgressBar, [this] { return statusText(); }, options.desktop);
    connect(&link, &DeviceLink::operationRunningChanged, m_desktop, &WindowDesktop::operationRunningChanged);
    connect(&link, &DeviceLink::operationRunningChanged, this, &TMainForm::updateCancelButton);
    connect(&link, &DeviceLink::writingChanged, this, &TMainForm::updateCancelButton);
    // A stop held back during a write: the window closes once it is over.
    connect(&link, &DeviceLink::stopDue, this, &TMainForm::leaveForGood, Qt::QueuedConnection);

    m_timer = new QTimer(this);
    m_timer->setObjectName(u"Timer"_s);
    m_timer->setInterval(kWatchIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &TMainForm::watchTurn);
    // An operation is watched by the tick, as always.
    connect(&link, &DeviceLink::operationRunningChanged, this, [this](bool running) {
        if (running && (m_timer->isActive() || m_portNotifier || m_changesNotifier))
            tickAgain();
    });

    // Construction as the program has always done it: status, controls off,
    // a pause for the device to settle, then the watch starts. The pause
    // holds back the watch's first search, not the window: it is shown and
    // painted meanwhile.
    setStatus(WindowTexts::tr("Устройство не подключено"));
    setContentControlsEnabled(false);
    m_timer->start(qMax(0, options.startupPauseMs) + kWatchIntervalMs);
    m_sinceFlush.start();
}

TMainForm::~TMainForm() = default;

DeviceLink &TMainForm::link()
{
    return m_session->link();
}

Exchange &TMainForm::exchange()
{
    return m_session->exchange();
}

AccountStore &TMainForm::accountStore()
{
    return m_session->accountStore();
}

void TMainForm::setSecondaryWindows(const SecondaryWindows &windows)
{
    m_windows = windows;
    if (auto *info = qobject_cast<TFormInfo *>(m_windows.FormInfo))
        connect(&link(), &DeviceLink::identified, info, &TFormInfo::showIdentity);
    if (auto *selectSound = qobject_cast<TFormSelectSound *>(m_windows.FormSelectSound)) {
        selectSound->setAnchorWindow(this);
        selectSound->setWaiting(&m_session->waiting());
    }
    if (auto *send = qobject_cast<TFormSend *>(m_windows.FormSend)) {
        send->setHooks({this, [this] { return isBusy(); },
                        [this](const QByteArray &body) { m_session->sendFeedback(body); }});
    }
    if (auto *history = qobject_cast<TFormHistory *>(m_windows.FormHistory)) {
        history->setHooks({[this] { return m_session->history().log().read(); }, [this] { return supportReport(); },
                           [this] { return keepingProblems(); }, m_dialogs});
        connect(&m_session->history(), &WriteHistory::appended, history, &TFormHistory::refresh);
    }
}

QString TMainForm::supportReport() const
{
    ReportFacts facts;
    facts.program = u"corvane-updater"_s;
    facts.serverBase = m_serverBase;
    facts.configuredPort = m_configuredPort;
    const DeviceLink &link = m_session->link();
    facts.ports = link.knownPorts();
    facts.portsHow = u"as the window knows them; none asked for the report"_s;
    if (!link.shown().model.isEmpty()) {
        facts.identity = LastIdentity{QDateTime::currentDateTimeUtc(), link.comPortName(), link.identity().ModelCode,
                                      link.shown(), facts.program};
        facts.identityNow = true;
    } else {
        facts.identity = loadLastIdentity();
    }
    return corvane::supportReport(facts);
}

QStringList TMainForm::keepingProblems() const
{
    QStringList problems;
    if (!m_session->history().lastError().isEmpty())
        problems
            << WindowTexts::tr("последняя запись не сохранена в журнале: %1").arg(m_session->history().lastError());
    if (const Trace *trace = m_session->trace(); trace && trace->failed())
        problems << WindowTexts::tr("трассировка остановлена: %1").arg(trace->error());
    return problems;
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
    static_cast<StatusLabel *>(m_statusLabel)->setFullText(text);
}

QString TMainForm::statusText() const
{
    return static_cast<const StatusLabel *>(m_statusLabel)->fullText();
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
    updateCancelButton();
}

void TMainForm::progressHide()
{
    flushProgress();
    ui->ProgressBar->hide();
    m_desktop->progressHidden(m_session->busy());
    updateCancelButton();
}

bool TMainForm::isBusy() const
{
    // The running operation is the busy state, held by the session's
    // operation guard; the bar is only its visible sign.
    return m_session->busy();
}

void TMainForm::updateCancelButton()
{
    // Beside the bar while an operation shows it; of no use while the
    // detector is being written, which nothing cuts off.
    const bool running = m_session->busy() && !m_session->link().watchIdentifying();
    const bool shown = running && ui->ProgressBar->isVisibleTo(this);
    ui->bbtnCancel->setVisible(shown);
    ui->bbtnCancel->setEnabled(running && !m_session->link().writing());
    // The bar makes room for the button while it shows.
    QRect bar = ui->ProgressBar->geometry();
    bar.setRight(shown ? ui->bbtnCancel->geometry().left() - 4 : kBarRight);
    ui->ProgressBar->setGeometry(bar);
}

bool TMainForm::mayLeave()
{
    // Leaving in the middle of a write can leave the detector with half an
    // image. Anything before the first byte (the watch's identification, a
    // download, the selection) is cancelled instead, and nothing is written.
    return m_session->requestStop(DeviceLink::Stop::Leave);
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

void TMainForm::startOperation(std::function<void()> run)
{
    // The watch's own identification is over in moments: the click is
    // taken once it ends (the tick runs it), not dropped.
    if (m_session->link().watchIdentifying()) {
        m_afterIdentification = std::move(run);
        return;
    }
    if (!m_checking) {
        run();
        return;
    }
    // The check gives way to what the person asked for.
    m_afterCheck = std::move(run);
    m_session->requestStop(DeviceLink::Stop::Cancel);
}

void TMainForm::checkOnConnect()
{
    if (!corvane::checkOnConnect())
        return;
    m_checking = true;
    const std::optional<UpdateCheck> check = m_session->checkForUpdates();
    m_checking = false;
    // Nothing to say when current, older, failed or cancelled: no box, and
    // the status line keeps what it said.
    if (check && !check->cancelled) {
        const QString text = updateAvailableText(*check);
        if (!text.isEmpty()) {
            setStatus(text);
            m_desktop->updateFound(text);
        }
    }
    if (const auto run = std::exchange(m_afterCheck, {}))
        run();
}

void TMainForm::bbtnLoadSoundClick()
{
    startOperation([this] {
        auto *selection = qobject_cast<TFormSelectSound *>(m_windows.FormSelectSound);
        if (!selection)
            return;
        SoundPlaces places = defaultSoundPlaces();
        if (!m_soundCatalogue.isEmpty())
            places.catalogue = m_soundCatalogue;
        m_session->loadSounds(*selection, places);
    });
}

void TMainForm::bbtnLoadBaseFromInetClick()
{
    loadFromServer(databaseUpdateKind());
}

void TMainForm::bbtnLoadFirmwareFromInetClick()
{
    loadFromServer(firmwareUpdateKind());
}

void TMainForm::loadFromServer(const ServerUpdateKind &kind)
{
    startOperation([this, &kind] {
        // A maker may roll a bad image back: an older version is written
        // only when the person says so.
        UpdateStep step;
        step.older = OlderVersion::Ask;
        m_session->updateFromServer(kind, step);
    });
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
    startOperation([this, &kind] { loadChosenFile(kind); });
}

void TMainForm::loadChosenFile(const ContentFileKind &kind)
{
    // No file dialog while an operation runs; the operation itself refuses
    // to start as well.
    if (isBusy())
        return;
    const QString fileName = m_dialogs->getOpenFileName(this);
    if (fileName.isEmpty())
        return; // cancelled: nothing at all happens
    m_session->loadFile(kind, fileName);
}

void TMainForm::mmResetLoginClick()
{
    startOperation([this] { m_session->resetLogin(); });
}

void TMainForm::bbExitClick()
{
    close();
}

void TMainForm::bbtnCancelClick()
{
    m_session->requestStop(DeviceLink::Stop::Cancel);
}

void TMainForm::stopRequested(int signalNumber)
{
    Q_UNUSED(signalNumber)
    if (m_session->requestStop(DeviceLink::Stop::Signal))
        leaveForGood();
}

void TMainForm::leaveForGood()
{
    // Whatever other window is open, the program ends.
    if (close())
        m_quit();
}

void TMainForm::mmSendClick()
{
    startOperation([this] {
        if (isBusy())
            return;
        showOrRaise(m_windows.FormSend);
    });
}

void TMainForm::mmInfoDeviceClick()
{
    showOrRaise(m_windows.FormInfo);
}

void TMainForm::mmCompanyClick()
{
    showOrRaise(m_windows.FormAbout);
}

void TMainForm::mmHistoryClick()
{
    showOrRaise(m_windows.FormHistory);
}

void TMainForm::showOrRaise(QWidget *window)
{
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

void TMainForm::watchTurn()
{
    // Silent while the tick runs: the handles may be closed and opened
    // again inside it.
    for (QSocketNotifier *notifier : {m_portNotifier, m_changesNotifier})
        if (notifier)
            notifier->setEnabled(false);
    TimerTimer();
    restOrTick();
}

void TMainForm::tickAgain()
{
    waitOn(m_portNotifier, -1);
    waitOn(m_changesNotifier, -1);
    if (m_timer->interval() != kWatchIntervalMs || !m_timer->isActive())
        m_timer->start(kWatchIntervalMs);
}

void TMainForm::restOrTick()
{
    // A check still due waits for a tick that finds no modal window.
    const DeviceLink::WatchRest rest = m_checkDue ? DeviceLink::WatchRest{} : link().watchRest();
    if (!rest.possible) {
        tickAgain();
        return;
    }
    // Nothing to do until the port or the system says something: no
    // wake-ups at all while the window idles, except a rare tick where the
    // system's events may never come.
    waitOn(m_portNotifier, rest.portHandle);
    waitOn(m_changesNotifier, rest.changesHandle);
    if (rest.occasionalTicks)
        m_timer->start(kRestingTickMs);
    else
        m_timer->stop();
}

// Waits on the handle from now on (-1: on nothing).
void TMainForm::waitOn(QSocketNotifier *&notifier, int handle)
{
    if (notifier && notifier->socket() != handle) {
        notifier->setEnabled(false);
        notifier->deleteLater();
        notifier = nullptr;
    }
    if (handle < 0)
        return;
    if (!notifier) {
        notifier = new QSocketNotifier(handle, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &TMainForm::watchTurn);
    }
    notifier->setEnabled(true);
}

void TMainForm::TimerTimer()
{
    m_session->link().watchTick();
    // A click made while the tick identified the detector: what the person
    // asked for comes before the check on connect, which it would have
    // cancelled anyway.
    if (auto run = std::exchange(m_afterIdentification, {}); run && isVisible()) {
        m_checkDue = false;
        run();
        return;
    }
    if (!m_checkDue)
        return;
    // Not in the middle of an operation (a tick inside one only reports the
    // detector gone), nor under a modal window, which waits for this tick.
    if (isBusy()) {
        m_checkDue = false;
        return;
    }
    if (QApplication::activeModalWidget())
        return;
    m_checkDue = false;
    checkOnConnect();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // The close box is "Выход".
    if (!mayLeave()) {
        event->ignore();
        return;
    }
    // A click that waited for the watch's identification is void once the
    // person has left.
    m_afterIdentification = {};
    QMainWindow::closeEvent(event);
}

} // namespace corvane
