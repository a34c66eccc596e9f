// 3. The main window offscreen: TransferBlock with the window as the front
// end, and the whole "load database" button, with the longest stretches
// without a repaint or a timer tick.
#include "Bench.h"

#include "app/Startup.h"
#include "app/TMainForm.h"
#include "content/FileFlows.h"
#include "device/DeviceLink.h"
#include "device/Transfer.h"

#include <QEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace corvane::bench {

namespace {

// When the window showed signs of life: repaints of the progress bar,
// update requests of the window, and ticks of a 10 ms timer (which only fire
// when someone runs the event loop).
class LifeSigns : public QObject
{
public:
    LifeSigns(QWidget *window, QWidget *bar)
        : m_window(window)
        , m_bar(bar)
    {
        m_window->installEventFilter(this);
        m_bar->installEventFilter(this);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickIntervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { ticks.push_back(Clock::now()); });
    }
    ~LifeSigns() override
    {
        m_window->removeEventFilter(this);
        m_bar->removeEventFilter(this);
    }

    void start()
    {
        paints.reserve(4096);
        updates.reserve(4096);
        ticks.reserve(4096);
        m_recording = true;
        m_timer.start();
    }
    void stop()
    {
        m_recording = false;
        m_timer.stop();
    }

    std::vector<Clock::time_point> paints;
    std::vector<Clock::time_point> updates;
    std::vector<Clock::time_point> ticks;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_recording) {
            if (watched == m_bar && event->type() == QEvent::Paint)
                paints.push_back(Clock::now());
            else if (watched == m_window && event->type() == QEvent::UpdateRequest)
                updates.push_back(Clock::now());
        }
        return false;
    }

private:
    QWidget *m_window;
    QWidget *m_bar;
    QTimer m_timer;
    bool m_recording = false;
};

QByteArray gapList(const std::vector<double> &gaps)
{
    QByteArray text;
    for (const double gap : gaps)
        text += QByteArray::number(gap, 'f', 1) + ' ';
    return text;
}

} // namespace

// viaButton: the whole "load database from file" click (open, read, transfer,
// identify); else TransferBlock alone on the port opened as the flow does.
std::optional<WindowRun> runWindow(Bench &b, bool viaButton)
{
    const QString what = viaButton ? u"window, button"_s : u"window, TransferBlock"_s;
    sim::DetectorSimProcess sim(b.simProgram(), b.runFolder(viaButton ? u"window-button"_s : u"window-transfer"_s));
    if (!b.startSimulator(sim, what))
        return std::nullopt;

    const auto dialogs = std::make_shared<BenchDialogs>(b.contentFile);
    StartupOptions options;
    options.startupPauseMs = 0;
    options.port = sim.link();
    options.dialogs = dialogs;
    UpdaterWindows windows(options);
    TMainForm &form = windows.mainForm();
    form.show();
    settle(50);
    // What the watch's first tick does; the content buttons come alive.
    form.link().watchTick();
    if (!form.link().isConnected()) {
        b.fail(what, u"the window did not identify the simulator"_s);
        return std::nullopt;
    }
    settle(50);

    auto *bar = form.findChild<QProgressBar *>(u"ProgressBar"_s);
    auto *button = form.findChild<QPushButton *>(u"bbtnLoadBaseGPS"_s);
    if (!bar || !button || !button->isEnabled()) {
        b.fail(what, u"no ProgressBar or no enabled bbtnLoadBaseGPS"_s);
        return std::nullopt;
    }
    LifeSigns signs(&form, bar);
    Clock::time_point t0, t1;
    double cpu0 = 0.0, cpu1 = 0.0;
    bool ok = true;
    const ContentFileKind &kind = databaseFileKind();
    if (viaButton) {
        signs.start();
        cpu0 = threadCpuMs();
        t0 = Clock::now();
        button->click();
        t1 = Clock::now();
        cpu1 = threadCpuMs();
        signs.stop();
        ok = form.statusText() == kind.successStatus;
    } else {
        if (!form.link().OpenComPort()) {
            b.fail(what, u"cannot open the port"_s);
            return std::nullopt;
        }
        form.link().ConfigureComPort();
        signs.start();
        cpu0 = threadCpuMs();
        t0 = Clock::now();
        const TransferResult result =
            TransferBlock(form.link().transport(), form, b.content, kind.kindLetter, 0x00, kind.dataFailureText);
        t1 = Clock::now();
        cpu1 = threadCpuMs();
        signs.stop();
        form.link().transport().close();
        ok = result.data && result.closing;
    }
    if (!ok || !dialogs->boxes.isEmpty()) {
        b.fail(what, u"status \"%1\", boxes: %2"_s.arg(form.statusText(), dialogs->boxes.join(u" | "_s)));
        return std::nullopt;
    }
    if (!b.verify(sim, what))
        return std::nullopt;

    WindowRun run;
    run.time = Measure{msBetween(t0, t1), cpu1 - cpu0};
    run.paintGapMs = longestGapMs(signs.paints, t0, t1);
    run.tickGapMs = longestGapMs(signs.ticks, t0, t1);
    run.updateGapMs = longestGapMs(signs.updates, t0, t1);
    run.paints = int(signs.paints.size());
    run.ticks = int(signs.ticks.size());
    run.updates = int(signs.updates.size());
    run.timeline = "    ticks   " + gapList(gapsMs(signs.ticks, t0, t1)) + "\n    repaints " + gapList(gapsMs(signs.paints, t0, t1))
                   + "\n";
    return run;
}

} // namespace corvane::bench
