#pragma once

// What the fault matrix plays its rows with: the user's file, a spoiled
// desktop, a port held or denied, a second server, the events during the
// operation, the window and the terminal's commands, and the checks of what
// reached the detector.

#include "FaultMatrixRows.h"
#include "SimulatedDetector.h"
#include "SimulatedServer.h"
#include "TestUtil.h"
#include "WindowWithPeers.h"

#include "update/AccountStore.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvane::test {

using namespace Qt::StringLiterals;

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// For root (tests in a container run as root), files and ports are open
// whatever their mode: while one of these lives, this process (and the
// programs it starts under setpriv, see below) goes without that override,
// as a user's program would.
class NoFileOverride
{
public:
    explicit NoFileOverride(bool on = true)
    {
        if (!on || ::geteuid() != 0 || !capabilities(false, m_data))
            return;
        __user_cap_data_struct lowered[2] = {m_data[0], m_data[1]};
        lowered[0].effective &= ~(capBit(CAP_DAC_OVERRIDE) | capBit(CAP_DAC_READ_SEARCH));
        m_lowered = capabilities(true, lowered);
    }
    ~NoFileOverride()
    {
        if (m_lowered)
            capabilities(true, m_data);
    }
    NoFileOverride(const NoFileOverride &) = delete;
    NoFileOverride &operator=(const NoFileOverride &) = delete;

    // What a started program runs under for the same effect.
    static QStringList wrapper()
    {
        if (::geteuid() != 0)
            return {};
        return {u"setpriv"_s, u"--bounding-set"_s, u"-dac_override,-dac_read_search"_s};
    }

private:
    static __u32 capBit(int cap) { return __u32(1) << cap; }
    static bool capabilities(bool set, __user_cap_data_struct *data)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
    }

    __user_cap_data_struct m_data[2] = {};
    bool m_lowered = false;
};

// What each fault needs beside the peers: the file the user chooses.
class Setting
{
public:
    explicit Setting(File file)
    {
        switch (file) {
        case File::Good:
            // Larger than what the port's buffers hold: a detector that goes
            // away mid-transfer makes the writes fail.
            writeFile(path(), taggedImage("CORVANE-DB 2.2.26", 300000));
            break;
        case File::Empty:
            writeFile(path(), {});
            break;
        case File::TooLarge:
            writeFile(path(), QByteArray(3144705, 'x'));
            break;
        case File::Folder:
            QDir(m_dir.path()).mkpath(u"db.bin"_s);
            break;
        case File::Unreadable:
            writeFile(path(), taggedImage("CORVANE-DB 2.2.26", 300000));
            break;
        }
        m_before = readAll(path());
        m_unreadable = file == File::Unreadable;
        if (m_unreadable)
            QFile::setPermissions(path(), {});
    }
    ~Setting() { QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner); }
    QString path() const { return m_dir.filePath(u"db.bin"_s); }
    bool untouched() const
    {
        if (m_unreadable)
            QFile::setPermissions(path(), QFileDevice::ReadOwner);
        return readAll(path()) == m_before;
    }
    // As another program would: the same size, other bytes, written in place.
    void change() const
    {
        QFile file(path());
        if (file.open(QIODevice::ReadWrite))
            file.write(changed());
    }
    // The two images the detector may get: the one chosen, or the one it
    // became; never a mixture of both.
    QByteArray before() const { return m_before; }
    QByteArray changed() const { return taggedImage("CORVANE-DB 9.9.29", m_before.size()); }

private:
    QTemporaryDir m_dir;
    QByteArray m_before;
    bool m_unreadable = false;
};

// Spoils the user's settings or stored account in the configuration and
// data folders given, as a crash, another editor or a lost key would.
inline void spoil(Desktop desktop, const QString &configHome, const QString &dataHome)
{
    const QString settings = configHome + u"/MirevaCorvane/Updater.ini"_s;
    const QString account = configHome + u"/MirevaCorvane/User.ini"_s;
    QDir().mkpath(configHome + u"/MirevaCorvane"_s);
    switch (desktop) {
    case Desktop::Fine:
    case Desktop::PortHeld:
    case Desktop::PortDenied:
        break;
    case Desktop::CorruptSettings: {
        static const char junk[] = "\x00\xFF[device\n=port\x01\x02";
        writeFile(settings, QByteArray(junk, sizeof junk - 1) + QByteArray(3000, '\xFE'));
        break;
    }
    case Desktop::CorruptAccount: {
        static const char junk[] = "\x89PNG\r\n\x1A\n\x00\x00[[[l=\xFF\xFE\np";
        writeFile(account, QByteArray(junk, sizeof junk - 1));
        break;
    }
    case Desktop::LostKey: {
        AccountStore::Options options;
        options.settingsPath = account;
        options.keys.useKeychain = false;
        options.keys.keyFilePath = dataHome + u"/MirevaCorvane/seal.key"_s;
        AccountStore store(options);
        QString error;
        EXPECT_TRUE(store.WriteCredentials("someone", "sealed-away", error)) << error.toStdString();
        EXPECT_TRUE(QFile::remove(options.keys.keyFilePath));
        break;
    }
    }
}

// Holds the port as another program does: the lock every opener takes.
class PortHolder
{
public:
    explicit PortHolder(const QString &port)
        : m_fd(::open(QFile::encodeName(port).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
        EXPECT_GE(m_fd, 0);
        EXPECT_EQ(::flock(m_fd, LOCK_EX | LOCK_NB), 0);
    }
    ~PortHolder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    int m_fd;
};

inline int closedTransfers(const SimulatedDetector &sim);

// A second server for the rows that send the program elsewhere: "OTHER" in
// a fault stands for its port; a redirect to 127.0.0.2 finds it there on
// the port of the row's own server. It must never be asked anything.
class OtherServer
{
public:
    explicit OtherServer(const Fault &fault)
    {
        m_faults = fault.serverFaults;
        const QString faults = m_faults.join(u' ');
        m_beside = faults.contains(u"=127.0.0.2@"_s);
        if (!faults.contains(u"OTHER"_s))
            return;
        m_server = std::make_unique<SimulatedServer>();
        EXPECT_TRUE(m_server->ready());
        m_faults.replaceInStrings(u"OTHER"_s, QString::number(m_server->port()));
    }
    const QStringList &faults() const { return m_faults; }
    // Once the row's server is up: the one beside it, where the row asks for one.
    void besides(const SimulatedServer *server)
    {
        if (!m_beside || !server)
            return;
        m_server = std::make_unique<SimulatedServer>(
            QStringList(), QStringList{u"--listen"_s, u"127.0.0.2"_s, u"--port"_s, QString::number(server->port())});
        EXPECT_TRUE(m_server->ready()) << "127.0.0.2 on the port of the row's server";
    }
    bool untouched() const { return !m_server || m_server->journal().isEmpty(); }

private:
    QStringList m_faults;
    bool m_beside = false;
    std::unique_ptr<SimulatedServer> m_server;
};

// Plays a row's event against the peers: called before the operation and
// then again and again while it runs, until it says it is done.
class EventPlayer
{
public:
    EventPlayer(const Fault &fault, std::unique_ptr<SimulatedDetector> &sim, SimulatedServer *server,
                const Setting &setting)
        : m_fault(fault), m_sim(sim), m_server(server), m_setting(setting)
    {
    }
    bool done() const { return m_done; }
    const SimulatedDetector *newcomer() const { return m_newcomer.get(); }
    // The first call comes before the operation starts.
    bool step();
    // The operation has ended: what waits for that may come now.
    void operationOver() { m_over = true; }

private:
    // Another device published where the detector was; `unplug`: the
    // detector is taken away first (one restarting has gone by itself).
    void swap(bool unplug = true)
    {
        if (unplug) {
            ASSERT_TRUE(m_sim->unplug());
        }
        m_newcomer = std::make_unique<SimulatedDetector>(m_fault.newcomer, m_sim->link());
        ASSERT_TRUE(m_newcomer->ready());
    }

    const Fault &m_fault;
    std::unique_ptr<SimulatedDetector> &m_sim;
    SimulatedServer *m_server;
    const Setting &m_setting;
    std::unique_ptr<SimulatedDetector> m_newcomer;
    QElapsedTimer m_clock;
    bool m_done = false;
    bool m_over = false;
};

inline int closedTransfers(const SimulatedDetector &sim)
{
    int closed = 0;
    for (const QJsonObject &transfer : sim.journalOf("transfer"))
        closed += transfer.value(u"closed"_s).toBool() ? 1 : 0;
    return closed;
}

inline bool EventPlayer::step()
{
    if (m_done)
        return true;
    const bool first = !m_clock.isValid();
    if (first)
        m_clock.start();
    switch (m_fault.event) {
    case Event::None:
        m_done = true;
        break;
    case Event::UnpluggedBefore:
        m_done = m_sim->unplug();
        break;
    case Event::SwappedDuringDownload: {
        // Once the check is answered, the (slow) download is under way.
        bool checked = false;
        for (const QJsonObject &entry : m_server->journal())
            checked = checked || entry.value(u"kind"_s).toString() == u"v0"_s;
        if (checked) {
            swap();
            m_done = true;
        }
        break;
    }
    case Event::SwappedAfterWrite:
        // Not while the program still asks the detector, after its image,
        // whether it took it: a swap then is a write not confirmed.
        if (m_over && closedTransfers(*m_sim) > 0) {
            swap();
            m_done = true;
        }
        break;
    case Event::SwappedWhileConfirming:
        // The image is in and the detector busy committing it: another
        // detector takes its place before it answers again.
        if (closedTransfers(*m_sim) > 0) {
            swap();
            m_done = true;
        }
        break;
    case Event::SwappedWhileRestarting: {
        // Gone to restart with its new firmware; another detector comes back
        // in its place.
        bool restarting = false;
        for (const QJsonObject &entry : m_sim->journalOf("event"))
            restarting = restarting || entry.value(u"reason"_s).toString() == u"restart after firmware"_s;
        if (restarting) {
            swap(false);
            m_done = true;
        }
        break;
    }
    case Event::FileChanges:
        // Some time into the run: before the program read the file, while
        // it sends it, or after; the detector must get one whole image.
        if (!first && m_clock.hasExpired(300)) {
            m_setting.change();
            m_done = true;
        }
        break;
    }
    return m_done;
}

// The images the server offers in every row. Each names the version the
// server gives for it, in the detector's own form: once it has the image,
// the detector reports that version.
inline QByteArray servedDatabase()
{
    return taggedImage("CORVANE-DB 16.1.26", 300000);
}

inline QByteArray servedFirmware()
{
    return taggedImage("CORVANE-FW 01.07", 300000);
}

inline void offerNewerImages(SimulatedServer &server)
{
    server.setContent(u"default"_s, "database", "1612026", servedDatabase());
    server.setContent(u"default"_s, "firmware", "01.07", servedFirmware());
}

// The longest time the window's event loop went without a turn.
class GapMeter
{
public:
    GapMeter()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = qMax(m_longest, m_clock.restart());
        });
        m_clock.start();
        m_timer.start();
    }
    // Up to now, the interval still open included.
    qint64 longestMs() const { return qMax(m_longest, m_clock.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

class Window : public WindowWithPeers
{
public:
    void run(Op op, const QString &file)
    {
        dialogs->nextFile = file;
        dialogs->yesNoAnswer = true;
        switch (op) {
        case Op::Identify:
            // The watch as it runs: a detector may need a second look (a
            // request asked again once its start-up time has come).
            form().TimerTimer();
            form().timer()->start();
            waitFor([&] { return form().statusText() == u"Устройство подключено"_s; }, 3000);
            form().timer()->stop();
            break;
        case Op::LoadDatabase:
            form().findChild<QPushButton *>(u"bbtnLoadBaseGPS"_s)->click();
            break;
        case Op::UpdateDatabase:
            form().findChild<QPushButton *>(u"bbtnLoadBaseFromInet"_s)->click();
            break;
        case Op::LoadFirmware:
            form().findChild<QPushButton *>(u"bbtnLoadFirmware"_s)->click();
            break;
        case Op::UpdateFirmware:
            form().findChild<QPushButton *>(u"bbtnLoadFirmwareFromInet"_s)->click();
            break;
        case Op::Reset:
            form().findChild<QAction *>(u"mmResetLogin"_s)->trigger();
            break;
        case Op::Feedback: {
            QWidget &send = windows->formSend();
            send.findChild<QLineEdit *>(u"leUserName"_s)->setText(u"a"_s);
            send.findChild<QLineEdit *>(u"lePhone"_s)->setText(u"1"_s);
            send.findChild<QTextEdit *>(u"reMessage"_s)->setPlainText(u"0123456789"_s);
            send.findChild<QPushButton *>(u"bbSendMess"_s)->click();
            break;
        }
        }
    }
    QString seen() const { return boxTexts().join(u"\n"_s) + u'\n' + windows->mainForm().statusText(); }
    bool idle()
    {
        return !form().isBusy() && form().findChild<QProgressBar *>(u"ProgressBar"_s)->isHidden();
    }
};

inline QStringList cliArguments(Op op, const QString &file)
{
    switch (op) {
    case Op::Identify:
        return {u"info"_s};
    case Op::LoadDatabase:
        return {u"load-db"_s, file};
    case Op::UpdateDatabase:
        return {u"update-db"_s};
    case Op::LoadFirmware:
        return {u"load-fw"_s, file};
    case Op::UpdateFirmware:
        return {u"update-fw"_s};
    case Op::Reset:
        return {u"reset-login"_s, u"--yes"_s};
    case Op::Feedback:
        return {u"feedback"_s, u"--name"_s, u"a"_s, u"--phone"_s, u"1"_s, u"--message"_s, u"0123456789"_s};
    }
    return {};
}

inline QString doneText(Op op)
{
    switch (op) {
    case Op::Identify:
        return u"Устройство подключено"_s;
    case Op::LoadDatabase:
    case Op::UpdateDatabase:
        return kDatabaseDone;
    case Op::LoadFirmware:
    case Op::UpdateFirmware:
        return kFirmwareDone;
    case Op::Feedback:
        return kSent;
    case Op::Reset:
        return kNewPair;
    }
    return {};
}

// What every row checks of the detector(s) once the operation is over: an
// image written is the one meant, byte for byte, however it travelled.
inline void checkWhatWasWritten(const Fault &fault, const SimulatedDetector &sim, const EventPlayer &events,
                         const Setting &setting)
{
    EXPECT_EQ(closedTransfers(sim), fault.written ? 1 : 0);
    // An identification sends the identification request and nothing else.
    if (fault.op == Op::Identify) {
        for (const QJsonObject &frame : sim.journalOf("frame"))
            EXPECT_EQ(frame.value(u"frame"_s).toString(), u"info"_s);
    }
    if (events.newcomer()) {
        EXPECT_TRUE(events.newcomer()->journalOf("transfer").isEmpty()) << "written into the device swapped in";
    }
    if (fault.event == Event::FileChanges) {
        for (const QJsonObject &transfer : sim.journalOf("transfer")) {
            const QString got = transfer.value(u"sha256"_s).toString();
            EXPECT_TRUE(got == sha256(setting.before()) || got == sha256(setting.changed())) << "a mixture was sent";
        }
    } else {
        EXPECT_TRUE(setting.untouched()) << "the chosen file changed";
        const QByteArray meant = fault.op == Op::UpdateDatabase   ? servedDatabase()
                                 : fault.op == Op::UpdateFirmware ? servedFirmware()
                                                                  : setting.before();
        for (const QJsonObject &transfer : sim.journalOf("transfer")) {
            if (transfer.value(u"closed"_s).toBool()) {
                EXPECT_EQ(transfer.value(u"sha256"_s).toString(), sha256(meant)) << "other bytes than the image";
            }
        }
    }
}

// Sets the port's mode so that only the override opens it.
inline void denyPort(const Fault &fault, const SimulatedDetector &sim)
{
    if (fault.desktop == Desktop::PortDenied) {
        ASSERT_EQ(::chmod(QFile::encodeName(sim.ptyPath()).constData(), 0), 0);
    }
}

inline bool withoutOverride(const Fault &fault)
{
    return fault.desktop == Desktop::PortDenied || fault.file == File::Unreadable;
}

} // namespace corvane::test
