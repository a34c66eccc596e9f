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
#include <sys/file.h>
#include <unistd.h>
#include <ostream>

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::test;

namespace {

enum class Op { Identify, LoadDatabase, UpdateDatabase, Feedback, Reset };
enum class File { Good, Empty, TooLarge, Folder };
// What is wrong on the desktop rather than at a peer.
enum class Desktop { Fine, PortHeld, CorruptSettings, CorruptAccount, LostKey };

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
};

// A row names itself in the test's output.
void PrintTo(const Fault &fault, std::ostream *out)
{
    *out << fault.name;
}

const QString kDatabaseFailure = u"Сбой при загрузке файла с базой в прибор. Проверьте подключение."_s;
const QString kDatabaseDone = u"Файл с базой данных успешно загружен"_s;
const QString kProbe = u"Не удалось подключиться."_s;
const QString kBadImage = u"Получены ошибочные данные с сервера."_s;
const QString kServerData = u"Ошибка при получении данных с сервера."_s;
const QString kSizeRefused = u"Неправильный размер файла с базой"_s;
const QString kSent = u"Ваше сообщение успешно отправлено"_s;
const QString kNewPair = u"Логин и пароль изменены"_s;
const QString kNotConnected = u"Устройство не подключено"_s;
const QString kPortRefused = u"Невозможно подключиться к COM порту."_s;

const Fault kFaults[] = {
    // The detector.
    {"unplugged mid-transfer", Op::LoadDatabase, {u"--unplug-after-packets"_s, u"100"_s}, {}, false, File::Good,
     false, kDatabaseFailure},
    {"stops reading mid-transfer", Op::LoadDatabase, {u"--stall-after-packets"_s, u"100"_s}, {}, false, File::Good,
     false, kDatabaseFailure},
    {"unplugged mid-update", Op::UpdateDatabase, {u"--unplug-after-packets"_s, u"50"_s}, {}, false, File::Good,
     false, kDatabaseFailure},
    // The chosen file.
    {"empty file", Op::LoadDatabase, {}, {}, false, File::Empty, false, kSizeRefused},
    {"file too large", Op::LoadDatabase, {}, {}, false, File::TooLarge, false, kSizeRefused},
    {"a folder chosen", Op::LoadDatabase, {}, {}, false, File::Folder, false, u"Это не обычный файл."_s},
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
    {"port held by another program", Op::Identify, {}, {}, false, File::Good, false, kPortRefused,
     Desktop::PortHeld, u"in use by another program"_s},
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

QByteArray taggedImage(const QByteArray &tag, qsizetype size)
{
    QByteArray image = tag + '\n';
    for (qsizetype i = image.size(); i < size; ++i)
        image.append(char((i * 31 + 7) & 0xFF));
    return image.left(size);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
        }
        m_before = readAll(path());
    }
    QString path() const { return m_dir.filePath(u"db.bin"_s); }
    bool untouched() const { return readAll(path()) == m_before; }

private:
    QTemporaryDir m_dir;
    QByteArray m_before;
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

int closedTransfers(const SimulatedDetector &sim)
{
    int closed = 0;
    for (const QJsonObject &transfer : sim.journalOf("transfer"))
        closed += transfer.value(u"closed"_s).toBool() ? 1 : 0;
    return closed;
}

void offerNewerDatabase(SimulatedServer &server)
{
    server.setContent(u"default"_s, "database", "16000000", taggedImage("CORVANE-DB 16.1.26", 300000));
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

TEST_P(FaultMatrix, Window)
{
    const Fault &fault = GetParam();
    const Setting setting(fault.file);
    qint64 gap = 0;
    {
        Window w;
        WindowPeers peers;
        peers.simArgs = fault.simArgs;
        peers.serverFaults = fault.serverFaults;
        peers.server = !fault.serverDown;
        peers.noServerBase = u"http://127.0.0.1:1"_s;
        peers.identify = fault.op != Op::Identify;
        w.start(peers);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        if (w.server)
            offerNewerDatabase(*w.server);
        spoil(fault.desktop, qEnvironmentVariable("XDG_CONFIG_HOME"), qEnvironmentVariable("XDG_DATA_HOME"));
        std::unique_ptr<PortHolder> holder;
        if (fault.desktop == Desktop::PortHeld)
            holder = std::make_unique<PortHolder>(w.sim->link());
        const GapMeter meter;
        w.run(fault.op, setting.path());
        gap = meter.longestMs();
        EXPECT_TRUE(w.seen().contains(fault.seen)) << w.seen().toStdString();
        EXPECT_EQ(closedTransfers(*w.sim), fault.written ? 1 : 0);
        EXPECT_TRUE(setting.untouched()) << "the chosen file changed";
        EXPECT_TRUE(w.idle()) << "the busy state stayed";
    }
    std::printf("[ repaint ] %s: longest gap %lld ms\n", fault.name, static_cast<long long>(gap));

    // The fault gone, the same operation goes through.
    const Setting good(File::Good);
    Window again;
    again.start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    offerNewerDatabase(*again.server);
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
        return CliRunner()
            .set(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s))
            .set(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    };
    {
        SimulatedDetector sim(fault.simArgs);
        ASSERT_TRUE(sim.ready());
        std::unique_ptr<SimulatedServer> server;
        QString base = u"http://127.0.0.1:1"_s;
        if (!fault.serverDown) {
            server = std::make_unique<SimulatedServer>(fault.serverFaults);
            ASSERT_TRUE(server->ready());
            offerNewerDatabase(*server);
            base = server->base();
        }
        spoil(fault.desktop, home.filePath(u"config"_s), home.filePath(u"data"_s));
        std::unique_ptr<PortHolder> holder;
        if (fault.desktop == Desktop::PortHeld)
            holder = std::make_unique<PortHolder>(sim.link());
        const CliRun run = cli(home).run(QStringList{u"--port"_s, sim.link(), u"--server"_s, base}
                                     + cliArguments(fault.op, setting.path()));
        ASSERT_TRUE(run.finished);
        EXPECT_FALSE(run.bySignal);
        const bool succeeds = fault.written || (fault.op == Op::Reset && fault.seen == kNewPair);
        EXPECT_EQ(run.exitCode, succeeds ? 0 : 1) << run.err.toStdString();
        const QString seen = fault.terminalSeen.isEmpty() ? fault.seen : fault.terminalSeen;
        EXPECT_TRUE((run.out + run.err).contains(seen)) << (run.out + run.err).toStdString();
        EXPECT_EQ(closedTransfers(sim), fault.written ? 1 : 0);
        EXPECT_TRUE(setting.untouched()) << "the chosen file changed";
    }

    // The fault gone, the same command goes through.
    const Setting good(File::Good);
    SimulatedDetector sim;
    ASSERT_TRUE(sim.ready());
    SimulatedServer server;
    ASSERT_TRUE(server.ready());
    offerNewerDatabase(server);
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
