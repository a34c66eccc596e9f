// The fault matrix: the real programs (the window offscreen and corvane-cli)
// against the detector simulator and the reference server, through the
// faults those can play. For every fault and both front ends: what a person
// sees, that nothing reaches the detector unless the operation should write
// it, that the user's chosen file is untouched, that the busy state is clear
// afterwards, and that the same operation goes through once the fault is
// gone. The longest time the window went without handling its events is
// printed for each row (measured, not judged: speed belongs to bench/).
#include "CliRunner.h"
#include "TestUtil.h"
#include "WindowWithPeers.h"

#include "device/DeviceLink.h"
#include "update/AccountStore.h"

#include <QAction>
#include <QCryptographicHash>
#include <QJsonObject>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <ostream>

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::test;

namespace {

enum class Op { Identify, LoadDatabase, UpdateDatabase, Feedback, Reset, LoadFirmware, UpdateFirmware };
enum class File { Good, Empty, TooLarge, Folder, Unreadable };
// What is wrong on the desktop rather than at a peer.
enum class Desktop { Fine, PortHeld, PortDenied, CorruptSettings, CorruptAccount, LostKey };
// What happens while the operation runs, or just before it.
enum class Event {
    None,
    UnpluggedBefore,     // the detector taken away after it was identified
    SwappedDuringDownload, // once the server has answered the check: another device in on the same port
    SwappedAfterWrite,   // once the image is in and the operation over: another device in on the same port
    FileChanges,         // another program rewrites the chosen file while it is sent
};

struct Fault
{
    const char *name;
    Op op;
    QStringList simArgs;
    QStringList serverFaults;
    bool serverDown = false;
    File file = File::Good;
    bool written = false; // a whole image reaches the detector
    QString seen;         // part of what the person sees
    Desktop desktop = Desktop::Fine;
    QString terminalSeen = {}; // where the terminal says more: part of what it prints
    Event event = Event::None;
    QStringList newcomer = {}; // the simulator's arguments for the device swapped in
    bool succeeds = false;     // the operation goes through although nothing is written
    bool fails = false;        // the operation fails although the image went in whole
};

// A row names itself in the test's output.
void PrintTo(const Fault &fault, std::ostream *out)
{
    *out << fault.name;
}

const QString kDatabaseFailure = u"Сбой при загрузке файла с базой в прибор. Проверьте подключение."_s;
const QString kDatabaseDone = u"Файл с базой данных успешно загружен"_s;
const QString kFirmwareDone = u"Файл прошивки успешно загружен"_s;
const QString kDatabaseNotConfirmed = u"Прибор не подтвердил запись базы данных."_s;
const QString kFirmwareNotConfirmed = u"Прибор не подтвердил запись прошивки."_s;
const QString kWaitingForRestart = u"Ожидание перезапуска прибора…"_s;
const QString kProbe = u"Не удалось подключиться."_s;
const QString kBadImage = u"Получены ошибочные данные с сервера."_s;
const QString kServerData = u"Ошибка при получении данных с сервера."_s;
const QString kSizeRefused = u"Неправильный размер файла с базой"_s;
const QString kSent = u"Ваше сообщение успешно отправлено"_s;
const QString kNewPair = u"Логин и пароль изменены"_s;
const QString kNotConnected = u"Устройство не подключено"_s;
const QString kPortRefused = u"Невозможно подключиться к COM порту."_s;
const QString kSwapped = DeviceWrite::detectorChangedText();
const QString kSlowServer = u"Сервер передаёт данные слишком медленно"_s;
const QStringList kAnotherModel{u"--model"_s, u"7"_s};
const QString kAnotherDevice = u"another device: its answer is not a detector's"_s;

const Fault kFaults[] = {
    // The detector.
    {"unplugged mid-transfer", Op::LoadDatabase, {u"--unplug-after-packets"_s, u"100"_s}, {}, false, File::Good,
     false, kDatabaseFailure},
    {"stops reading mid-transfer", Op::LoadDatabase, {u"--stall-after-packets"_s, u"100"_s}, {}, false, File::Good,
     false, kDatabaseFailure},
    {"unplugged mid-update", Op::UpdateDatabase, {u"--unplug-after-packets"_s, u"50"_s}, {}, false, File::Good,
     false, kDatabaseFailure},
    // Stops reading within the last packets: they fit in the port's
    // buffers, so every write goes, and the detector never answers again.
    {"stops reading in the last packets", Op::LoadDatabase, {u"--stall-after-packets"_s, u"4990"_s}, {}, false,
     File::Good, false, kDatabaseNotConfirmed},
    {"stops reading in the last packets of an update", Op::UpdateDatabase, {u"--stall-after-packets"_s, u"4990"_s},
     {}, false, File::Good, false, kDatabaseNotConfirmed},
    // Takes the image but does not apply it: the update is not confirmed.
    {"keeps its old version", Op::UpdateDatabase, {u"--keep-version"_s}, {}, false, File::Good, true,
     kDatabaseNotConfirmed, Desktop::Fine, {}, Event::None, {}, false, true},
    {"restarts with its old firmware", Op::UpdateFirmware, {u"--restart-after-firmware"_s, u"1"_s, u"--keep-version"_s},
     {}, false, File::Good, true, kFirmwareNotConfirmed, Desktop::Fine, {}, Event::None, {}, false, true},
    // Restarts with the new firmware: waited for, then confirmed.
    {"restarts after a firmware update", Op::UpdateFirmware, {u"--restart-after-firmware"_s, u"1"_s}, {}, false,
     File::Good, true, kFirmwareDone, Desktop::Fine, kWaitingForRestart},
    {"restarts after a firmware file", Op::LoadFirmware, {u"--restart-after-firmware"_s, u"1"_s}, {}, false,
     File::Good, true, kFirmwareDone, Desktop::Fine, kWaitingForRestart},
    {"unplugged before the transfer", Op::LoadDatabase, {}, {}, false, File::Good, false, kPortRefused,
     Desktop::Fine, u"does not exist"_s, Event::UnpluggedBefore},
    {"swapped during the download", Op::UpdateDatabase, {}, {u"slow=1500@v1"_s}, false, File::Good, false,
     kSwapped, Desktop::Fine, {}, Event::SwappedDuringDownload, kAnotherModel},
    {"swapped for a silent device during the download", Op::UpdateDatabase, {}, {u"slow=1500@v1"_s}, false,
     File::Good, false, kSwapped, Desktop::Fine, {}, Event::SwappedDuringDownload, {u"--no-answer"_s}},
    {"swapped after the transfer", Op::UpdateDatabase, {}, {}, false, File::Good, true, kDatabaseDone,
     Desktop::Fine, {}, Event::SwappedAfterWrite, kAnotherModel},
    // The chosen file.
    {"empty file", Op::LoadDatabase, {}, {}, false, File::Empty, false, kSizeRefused},
    {"file too large", Op::LoadDatabase, {}, {}, false, File::TooLarge, false, kSizeRefused},
    {"a folder chosen", Op::LoadDatabase, {}, {}, false, File::Folder, false, u"Это не обычный файл."_s},
    {"unreadable file", Op::LoadDatabase, {}, {}, false, File::Unreadable, false, u"Не удалось открыть файл"_s},
    // Sent as it was when the transfer began, or as it is after the change:
    // never a mixture (checked below).
    {"file changing during the transfer", Op::LoadDatabase, {u"--rate"_s, u"100000"_s}, {}, false, File::Good, true,
     kDatabaseDone, Desktop::Fine, {}, Event::FileChanges},
    // The server.
    {"server down", Op::UpdateDatabase, {}, {}, true, File::Good, false, kProbe},
    {"server down (feedback)", Op::Feedback, {}, {}, true, File::Good, false, kProbe},
    {"server down (reset)", Op::Reset, {}, {}, true, File::Good, false, kProbe},
    {"error status on the check", Op::UpdateDatabase, {}, {u"status=500@v0"_s}, false, File::Good, false,
     u"HTTP/1.1 500"_s},
    {"error answer on the check", Op::UpdateDatabase, {}, {u"error@v0"_s}, false, File::Good, false, kServerData},
    {"error answer to the feedback", Op::Feedback, {}, {u"error@v4"_s}, false, File::Good, false, kServerData},
    {"error answer to the reset", Op::Reset, {}, {u"error@v6"_s}, false, File::Good, false, kServerData},
    {"short image", Op::UpdateDatabase, {}, {u"short@v1"_s}, false, File::Good, false, kBadImage},
    {"connection dropped mid-image", Op::UpdateDatabase, {}, {u"drop@v1"_s}, false, File::Good, false,
     u"оборван"_s},
    {"chunked answer dropped", Op::UpdateDatabase, {}, {u"drop-chunked@v1"_s}, false, File::Good, false,
     u"прервано"_s},
    {"gzip image cut", Op::UpdateDatabase, {}, {u"gzip-cut@v1"_s}, false, File::Good, false,
     u"Сжатый ответ сервера оборван."_s},
    {"gzip image with junk after it", Op::UpdateDatabase, {}, {u"gzip-junk@v1"_s}, false, File::Good, false,
     u"Сжатый ответ сервера повреждён."_s},
    {"unknown coding", Op::UpdateDatabase, {}, {u"other-coding@v1"_s}, false, File::Good, false, u"br"_s},
    {"a header of 200 kB", Op::UpdateDatabase, {}, {u"huge-header=200000@v0"_s}, false, File::Good, false,
     u"Заголовки ответа сервера слишком велики"_s},
    {"trickling server", Op::UpdateDatabase, {}, {u"trickle=100@v1"_s}, false, File::Good, false, kSlowServer},
    // To another origin: the login and password must not follow.
    {"redirect to another host", Op::UpdateDatabase, {}, {u"elsewhere=OTHER@v0"_s}, false, File::Good, false,
     u"Сервер перенаправил запрос на другой сервер"_s},
    // Another host on the very same port: the host counts, not the port alone.
    {"redirect to another host on the same port", Op::UpdateDatabase, {}, {u"elsewhere-host=127.0.0.2@v0"_s}, false,
     File::Good, false, u"Сервер перенаправил запрос на другой сервер (127.0.0.2:"_s},
    {"too many redirects", Op::UpdateDatabase, {}, {u"redirect=11@v1"_s}, false, File::Good, false,
     u"перенаправлений"_s},
    // Faults the program rides out: the image goes in whole.
    {"slow answer", Op::UpdateDatabase, {}, {u"slow=1500@v1"_s}, false, File::Good, true, kDatabaseDone},
    {"gzip image of two members", Op::UpdateDatabase, {}, {u"gzip-members@v1"_s}, false, File::Good, true,
     kDatabaseDone},
    {"deflate image", Op::UpdateDatabase, {}, {u"deflate@v1"_s}, false, File::Good, true, kDatabaseDone},
    {"redirect chain", Op::UpdateDatabase, {}, {u"redirect=3@v1"_s}, false, File::Good, true, kDatabaseDone},
    // The detector does not answer, or answers short; the port is held.
    {"silent detector", Op::Identify, {u"--no-answer"_s}, {}, false, File::Good, false, kNotConnected,
     Desktop::Fine, u"did not answer"_s},
    {"short identification answer", Op::Identify, {u"--short-answer"_s}, {}, false, File::Good, false,
     kNotConnected, Desktop::Fine, u"did not answer"_s},
    // Line noise, and other boards on the detector's USB ID named as its
    // port: not the detector, and asked nothing but who they are.
    {"junk identification answer", Op::Identify, {u"--junk-answer"_s}, {}, false, File::Good, false,
     kNotConnected, Desktop::Fine, kAnotherDevice},
    {"an echoing board on the port", Op::Identify, {u"--board"_s, u"echo"_s}, {}, false, File::Good, false,
     kNotConnected, Desktop::Fine, kAnotherDevice},
    {"a chatty board on the port", Op::Identify, {u"--board"_s, u"chatty"_s}, {}, false, File::Good, false,
     kNotConnected, Desktop::Fine, kAnotherDevice},
    {"a board answering 24 junk bytes on the port", Op::Identify, {u"--board"_s, u"junk24"_s}, {}, false,
     File::Good, false, kNotConnected, Desktop::Fine, kAnotherDevice},
    {"port held by another program", Op::Identify, {}, {}, false, File::Good, false, kPortRefused,
     Desktop::PortHeld, u"in use by another program"_s},
    {"port without permission", Op::Identify, {}, {}, false, File::Good, false, kPortRefused, Desktop::PortDenied,
     u"dialout"_s},
    // The user's own files.
    {"corrupt settings file", Op::LoadDatabase, {}, {}, false, File::Good, true, kDatabaseDone,
     Desktop::CorruptSettings},
    // A spoilt account is sent as it reads; the server refuses it, and the
    // reset gives a new one.
    {"corrupt account file", Op::UpdateDatabase, {}, {}, false, File::Good, false, kServerData,
     Desktop::CorruptAccount},
    {"corrupt account file (reset)", Op::Reset, {}, {}, false, File::Good, false, kNewPair, Desktop::CorruptAccount},
    {"lost sealing key (update)", Op::UpdateDatabase, {}, {}, false, File::Good, false,
     u"Сбросить логин и пароль"_s, Desktop::LostKey},
    {"lost sealing key (reset)", Op::Reset, {}, {}, false, File::Good, false, kNewPair, Desktop::LostKey},
};

QByteArray readAll(const QString &path)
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
void spoil(Desktop desktop, const QString &configHome, const QString &dataHome)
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

int closedTransfers(const SimulatedDetector &sim);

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
    void swap()
    {
        ASSERT_TRUE(m_sim->unplug());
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

int closedTransfers(const SimulatedDetector &sim)
{
    int closed = 0;
    for (const QJsonObject &transfer : sim.journalOf("transfer"))
        closed += transfer.value(u"closed"_s).toBool() ? 1 : 0;
    return closed;
}

bool EventPlayer::step()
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
QByteArray servedDatabase()
{
    return taggedImage("CORVANE-DB 16.1.26", 300000);
}

QByteArray servedFirmware()
{
    return taggedImage("CORVANE-FW 01.07", 300000);
}

void offerNewerImages(SimulatedServer &server)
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
            form().TimerTimer();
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

QStringList cliArguments(Op op, const QString &file)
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

QString doneText(Op op)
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

class FaultMatrix : public ::testing::TestWithParam<Fault>
{
};

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// What every row checks of the detector(s) once the operation is over: an
// image written is the one meant, byte for byte, however it travelled.
void checkWhatWasWritten(const Fault &fault, const SimulatedDetector &sim, const EventPlayer &events,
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
void denyPort(const Fault &fault, const SimulatedDetector &sim)
{
    if (fault.desktop == Desktop::PortDenied) {
        ASSERT_EQ(::chmod(QFile::encodeName(sim.ptyPath()).constData(), 0), 0);
    }
}

bool withoutOverride(const Fault &fault)
{
    return fault.desktop == Desktop::PortDenied || fault.file == File::Unreadable;
}

TEST_P(FaultMatrix, Window)
{
    const Fault &fault = GetParam();
    const Setting setting(fault.file);
    qint64 gap = 0;
    {
        Window w;
        OtherServer other(fault);
        WindowPeers peers;
        peers.simArgs = fault.simArgs;
        peers.serverFaults = other.faults();
        peers.server = !fault.serverDown;
        peers.noServerBase = u"http://127.0.0.1:1"_s;
        peers.identify = fault.op != Op::Identify;
        w.start(peers);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        other.besides(w.server.get());
        if (w.server)
            offerNewerImages(*w.server);
        spoil(fault.desktop, qEnvironmentVariable("XDG_CONFIG_HOME"), qEnvironmentVariable("XDG_DATA_HOME"));
        std::unique_ptr<PortHolder> holder;
        if (fault.desktop == Desktop::PortHeld)
            holder = std::make_unique<PortHolder>(w.sim->link());
        denyPort(fault, *w.sim);
        EventPlayer events(fault, w.sim, w.server.get(), setting);
        events.step();
        QTimer during;
        during.setInterval(20);
        QObject::connect(&during, &QTimer::timeout, [&] {
            if (events.step())
                during.stop();
        });
        during.start();
        const GapMeter meter;
        {
            const NoFileOverride plain(withoutOverride(fault));
            w.run(fault.op, setting.path());
        }
        gap = meter.longestMs();
        during.stop();
        // What the operation ended with; a device swapped in afterwards is
        // then met by the watch as a plug of its own.
        const QString seen = w.seen();
        events.operationOver();
        if (fault.event == Event::SwappedAfterWrite && !events.done() && events.step())
            w.form().TimerTimer();
        EXPECT_TRUE(events.done() || fault.event == Event::FileChanges) << "the event never came";
        EXPECT_TRUE(seen.contains(fault.seen)) << seen.toStdString();
        checkWhatWasWritten(fault, *w.sim, events, setting);
        EXPECT_TRUE(other.untouched()) << "a request went to the other host";
        EXPECT_TRUE(w.idle()) << "the busy state stayed";
    }
    std::printf("[ repaint ] %s: longest gap %lld ms\n", fault.name, static_cast<long long>(gap));

    // The fault gone, the same operation goes through.
    const Setting good(File::Good);
    Window again;
    again.start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    offerNewerImages(*again.server);
    again.run(fault.op, good.path());
    EXPECT_TRUE(again.seen().contains(doneText(fault.op))) << again.seen().toStdString();
}

TEST_P(FaultMatrix, Terminal)
{
    const Fault &fault = GetParam();
    const Setting setting(fault.file);
    QTemporaryDir home;
    QTemporaryDir laterHome; // the server of the second run knows no account of the first's
    const auto cli = [](const QTemporaryDir &home) {
        // The trickling server takes the slow rule's whole minute.
        return CliRunner()
            .timeout(120000)
            .set(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s))
            .set(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    };
    {
        auto sim = std::make_unique<SimulatedDetector>(fault.simArgs);
        ASSERT_TRUE(sim->ready());
        std::unique_ptr<SimulatedServer> server;
        QString base = u"http://127.0.0.1:1"_s;
        OtherServer other(fault);
        if (!fault.serverDown) {
            server = std::make_unique<SimulatedServer>(other.faults());
            ASSERT_TRUE(server->ready());
            other.besides(server.get());
            offerNewerImages(*server);
            base = server->base();
        }
        spoil(fault.desktop, home.filePath(u"config"_s), home.filePath(u"data"_s));
        std::unique_ptr<PortHolder> holder;
        if (fault.desktop == Desktop::PortHeld)
            holder = std::make_unique<PortHolder>(sim->link());
        denyPort(fault, *sim);
        EventPlayer events(fault, sim, server.get(), setting);
        events.step();
        const QString link = sim->link();
        CliRunner runner = cli(home).then([&events](const CliRun &) { return events.step(); });
        if (withoutOverride(fault))
            runner.wrappedIn(NoFileOverride::wrapper());
        const CliRun run = runner.run(QStringList{u"--port"_s, link, u"--server"_s, base}
                                      + cliArguments(fault.op, setting.path()));
        ASSERT_TRUE(run.finished);
        EXPECT_FALSE(run.bySignal);
        events.operationOver();
        if (fault.event == Event::SwappedAfterWrite)
            events.step();
        const bool succeeds = (fault.written && !fault.fails) || fault.succeeds
                              || (fault.op == Op::Reset && fault.seen == kNewPair);
        EXPECT_EQ(run.exitCode, succeeds ? 0 : 1) << run.err.toStdString();
        const QString seen = fault.terminalSeen.isEmpty() ? fault.seen : fault.terminalSeen;
        EXPECT_TRUE((run.out + run.err).contains(seen)) << (run.out + run.err).toStdString();
        checkWhatWasWritten(fault, *sim, events, setting);
        EXPECT_TRUE(other.untouched()) << "a request went to the other host";
    }

    // The fault gone, the same command goes through.
    const Setting good(File::Good);
    SimulatedDetector sim;
    ASSERT_TRUE(sim.ready());
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    offerNewerImages(server);
    const CliRun run = cli(laterHome).run(QStringList{u"--port"_s, sim.link(), u"--server"_s, server.base()}
                                 + cliArguments(fault.op, good.path()));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE((run.out + run.err).contains(doneText(fault.op))) << (run.out + run.err).toStdString();
}

std::string rowName(const ::testing::TestParamInfo<Fault> &info)
{
    std::string name;
    bool upper = true;
    for (const char c : std::string(info.param.name)) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(kFaults), rowName);

} // namespace
