// "Загрузить звук" against the detector simulator on a real pseudo-terminal:
// the catalogue, the selection window driven as a person would, each sound's
// transfer, and the faults around them. Then corvane-cli's sound commands.
#include "CliRunner.h"
#include "ShownText.h"
#include "RecordingDialogs.h"
#include "SimulatedDetector.h"
#include "TestUtil.h"
#include "WindowWithPeers.h"

#include "app/Startup.h"
#include "device/DeviceLink.h"

#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace Qt::StringLiterals;
using namespace corvane;
using corvane::test::CliRun;
using corvane::test::RecordingDialogs;
using corvane::test::SimulatedDetector;
using corvane::test::runCli;
using corvane::test::writeFile;

namespace {

const QString kDataFailure = u"Сбой при загрузке звукового файла в прибор. Проверьте подключение."_s;
const QString kAllLoaded = u"Звуки загружены успешно"_s;
const QString kNotAllLoaded = u"Загружены не все звуки"_s;

// An 8 kHz, 8-bit, mono WAV file with `samples` bytes of sound.
QByteArray wav(qsizetype samples, char seed)
{
    QByteArray bytes("RIFF....WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0data....", 44);
    for (qsizetype i = 0; i < samples; ++i)
        bytes.append(char((i * 13 + seed) & 0xFF));
    return bytes;
}

const QByteArray kCatalogue = "[sound7]\r\nname=Превышение скорости\r\n[sound1]\r\nname=Камера\r\n[sound3]\r\nname=Радар\r\n";

class SoundWindow : public ::testing::Test, public test::WindowWithPeers
{
protected:
    void SetUp() override
    {
        // The WAV files are looked for in Sounds under the working folder.
        previousDir = QDir::currentPath();
        ASSERT_TRUE(QDir(work.path()).mkpath(u"Sounds"_s));
        ASSERT_TRUE(QDir::setCurrent(work.path()));
        catalogue = work.filePath(u"catalogue/Sounds.ini"_s);
        ASSERT_TRUE(QDir(work.path()).mkpath(u"catalogue"_s));
        writeFile(catalogue, kCatalogue);
        sounds = {{1, wav(300, 1)}, {3, wav(1000, 3)}, {7, wav(1500, 7)}};
        writeSound(u"Камера"_s, sounds[1]);
        writeSound(u"Радар"_s, sounds[3]);
        writeSound(u"Превышение скорости"_s, sounds[7]);
    }
    void TearDown() override { QDir::setCurrent(previousDir); }

    // No server; the detector identified, its catalogue in the work folder.
    void start(const QStringList &simArgs = {})
    {
        test::WindowPeers peers;
        peers.simArgs = simArgs;
        peers.server = false;
        peers.soundCatalogue = catalogue;
        WindowWithPeers::start(peers);
        infoBefore = sim->infoRequests();
    }

    void writeSound(const QString &name, const QByteArray &bytes)
    {
        writeFile(work.filePath(u"Sounds/"_s + name + u".wav"_s), bytes);
    }

    QWidget &selection() { return windows->formSelectSound(); }
    QListWidget *list() { return selection().findChild<QListWidget *>(u"chlboxSounds"_s); }
    QPushButton *button(QWidget &window, const char *name)
    {
        return window.findChild<QPushButton *>(QString::fromLatin1(name));
    }

    // Clicks "Загрузить звук"; `user` acts in the selection window once it is up.
    void loadSounds(const std::function<void()> &user)
    {
        bool shown = false;
        QTimer::singleShot(0, &form(), [&] {
            shown = selection().isVisible();
            if (shown)
                user();
            else
                ADD_FAILURE() << "no selection window";
        });
        button(form(), "bbtnLoadSound")->click();
        EXPECT_TRUE(shown);
        EXPECT_FALSE(selection().isVisible());
        EXPECT_FALSE(form().isBusy()) << "the run left the busy state set";
    }
    // Ticks the list's rows, then clicks "Начать загрузку".
    std::function<void()> tickAndStart(const QList<int> &rows)
    {
        return [this, rows] {
            for (const int row : rows)
                list()->item(row)->setCheckState(Qt::Checked);
            button(selection(), "bbtnSelectSound")->click();
        };
    }

    QString previousDir;
    QTemporaryDir work;
    QString catalogue;
    QMap<int, QByteArray> sounds;
    int infoBefore = 0;
};

TEST_F(SoundWindow, TicksThreeAndSevenOfOneThreeSeven)
{
    start();
    loadSounds([&] {
        ASSERT_EQ(list()->count(), 3);
        EXPECT_EQ(list()->item(0)->text(), u"Камера"_s);
        EXPECT_EQ(list()->item(1)->text(), u"Радар"_s);
        EXPECT_EQ(list()->item(2)->text(), u"Превышение скорости"_s);
        EXPECT_EQ(form().statusText(), u"Загрузка звуковых файлов"_s);
        tickAndStart({1, 2})();
    });
    EXPECT_EQ(form().statusText(), kAllLoaded);
    EXPECT_TRUE(dialogs->boxes.isEmpty()) << boxTexts().join(u'\n').toStdString();

    const QList<QJsonObject> journal = sim->waitForTransfers(2);
    ASSERT_EQ(journal.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const int number = i == 0 ? 3 : 7;
        SCOPED_TRACE(number);
        EXPECT_EQ(journal[i].value(u"transfer"_s).toString(), u"S"_s);
        EXPECT_EQ(journal[i].value(u"byte1"_s).toInt(), number);
        EXPECT_EQ(journal[i].value(u"length"_s).toInt(), sounds[number].size());
        EXPECT_EQ(journal[i].value(u"sha256"_s).toString(), test::sha256(sounds[number]));
        EXPECT_TRUE(journal[i].value(u"closed"_s).toBool());
        EXPECT_TRUE(journal[i].value(u"numbering_ok"_s).toBool());
        QFile stored(sim->storedPath(u"sound-%1.bin"_s.arg(number, 2, 10, QLatin1Char('0'))));
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_EQ(stored.readAll(), sounds[number]);
    }
    EXPECT_EQ(sim->infoRequests(), infoBefore + 3)
        << "the detector's identity checked before each sound, and once after the run: it answers as itself";
}

// A prompt's name from the catalogue is the status line while it loads: a
// name that reads as markup is shown as the characters it is made of.
TEST_F(SoundWindow, MarkupInAPromptsNameIsShownAsText)
{
    const QString name = u"<table height=700 bgcolor=red><tr><td>Камера"_s;
    writeFile(catalogue, "[sound1]\r\nname=" + name.toUtf8() + "\r\n");
    writeSound(name, wav(120000, 1));
    // Slow enough that the name stays up for several turns of the event loop.
    start({u"--rate"_s, u"100000"_s});
    auto *shown = form().findChild<QLabel *>(u"stbarWorkText"_s);
    ASSERT_NE(shown, nullptr);
    const int windowHeight = form().height();
    bool seen = false;
    QTimer during;
    during.setInterval(5);
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (seen || form().statusText() != name)
            return;
        seen = true;
        EXPECT_TRUE(test::showsPlainText(*shown)) << "shown as markup";
        EXPECT_TRUE(shown->text().startsWith(u"<table"_s)) << shown->text().toStdString();
        EXPECT_LE(shown->sizeHint().height(), 2 * shown->fontMetrics().height()) << "one line of text";
        EXPECT_EQ(form().height(), windowHeight);
    });
    during.start();
    loadSounds(tickAndStart({0}));
    during.stop();
    EXPECT_TRUE(seen) << "the name was never the status line";
    EXPECT_EQ(form().statusText(), kAllLoaded);
}

TEST_F(SoundWindow, MissingFileAmongGoodOnesAndNothingElseStartsMeanwhile)
{
    start();
    QFile::remove(work.filePath(u"Sounds/Радар.wav"_s));
    int boxesSeen = 0;
    dialogs->onBox = [&] {
        // Between two sounds the bar is down, but the run still holds the
        // detector: no other command starts and the watch does not identify.
        ++boxesSeen;
        EXPECT_TRUE(form().isBusy());
        button(form(), "bbtnLoadBaseGPS")->click();
        button(form(), "bbtnLoadSound")->click();
        form().TimerTimer();
    };
    loadSounds(tickAndStart({0, 1, 2}));
    EXPECT_EQ(boxesSeen, 1);
    EXPECT_EQ(boxTexts(), QStringList{u"В папке со звуками отсутствует выбранный файл %1."_s.arg(
                              QDir::current().filePath(u"Sounds/Радар.wav"_s))})
        << "the box names the path looked in";
    EXPECT_EQ(dialogs->boxes.value(0).caption, u"Внимание"_s);
    EXPECT_EQ(dialogs->fileDialogs, 0);
    EXPECT_TRUE(form().isVisible());
    EXPECT_EQ(form().statusText(), kNotAllLoaded);
    const QList<QJsonObject> journal = sim->waitForTransfers(2);
    ASSERT_EQ(journal.size(), 2);
    EXPECT_EQ(journal[0].value(u"byte1"_s).toInt(), 1);
    EXPECT_EQ(journal[1].value(u"byte1"_s).toInt(), 7);
    EXPECT_EQ(sim->infoRequests(), infoBefore + 3)
        << "only the checks before the two sounds written, and the one after the run";
}

TEST_F(SoundWindow, CancelEscAndTheTitleBar)
{
    start();
    struct Case
    {
        const char *what;
        std::function<void()> user;
        QStringList boxes;
        QString status;
        int transfers; // in the journal after the case
    };
    const Case cases[] = {
        {"Отмена after ticking",
         [&] {
             list()->item(0)->setCheckState(Qt::Checked);
             button(selection(), "bbtnCancel")->click();
         },
         {u"Вы не выбрали ни одного звукового файла!"_s}, u"Не было выбрано ни одного звукового файла"_s, 0},
        {"Esc and Enter do nothing; the title bar then loads what is ticked",
         [&] {
             list()->item(2)->setCheckState(Qt::Checked);
             for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
                 QTest::keyClick(&selection(), key);
                 QTest::keyClick(button(selection(), "bbtnSelectSound"), key);
                 QTest::keyClick(button(selection(), "bbtnCancel"), key);
             }
             EXPECT_TRUE(selection().isVisible());
             selection().close();
         },
         {}, kAllLoaded, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dialogs->boxes.clear();
        loadSounds(c.user);
        EXPECT_EQ(boxTexts(), c.boxes);
        EXPECT_EQ(form().statusText(), c.status);
        EXPECT_EQ(sim->waitForTransfers(c.transfers).size(), c.transfers);
    }
    EXPECT_EQ(sim->journalOf("transfer").value(0).value(u"byte1"_s).toInt(), 7);
}

TEST_F(SoundWindow, UnplugDuringTheSecondOfThree)
{
    // Sound 1 takes 6 packets, sound 3 more than the port can buffer: the
    // detector goes after the 100th data packet, in the middle of sound 3,
    // and stays away.
    writeSound(u"Радар"_s, wav(300000, 3));
    start({u"--unplug-after-packets"_s, u"100"_s});
    loadSounds(tickAndStart({0, 1, 2}));
    EXPECT_EQ(boxTexts(), (QStringList{kDataFailure, u"Невозможно подключиться к COM порту."_s}));
    EXPECT_EQ(form().statusText(), kNotAllLoaded);
    const QList<QJsonObject> journal = sim->waitForTransfers(2);
    ASSERT_EQ(journal.size(), 2);
    EXPECT_TRUE(journal[0].value(u"closed"_s).toBool());
    EXPECT_EQ(journal[1].value(u"byte1"_s).toInt(), 3);
    EXPECT_FALSE(journal[1].value(u"closed"_s).toBool()) << "the simulator reports the unfinished sound";
    EXPECT_FALSE(QFile::exists(sim->storedPath(u"sound-03.bin"_s)));
}

TEST_F(SoundWindow, DeviceThatTookTheDetectorsPlaceGetsNoSound)
{
    // The detector goes after the 100th data packet, in the middle of the
    // first sound (Камера, 5,000 packets); while its failure box is up a
    // device is plugged in on the same port: one that never answers, or
    // another detector. The rest of the run is not written into it.
    struct Case
    {
        const char *what;
        QStringList newcomer;
    };
    const Case cases[] = {
        {"silent", {u"--no-answer"_s}},
        {"another model", {u"--model"_s, u"7"_s}},
    };
    writeSound(u"Камера"_s, wav(300000, 1));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start({u"--unplug-after-packets"_s, u"100"_s});
        std::unique_ptr<SimulatedDetector> newcomer;
        dialogs->onBox = [&] {
            if (!newcomer)
                newcomer = std::make_unique<SimulatedDetector>(c.newcomer, sim->link());
        };
        loadSounds(tickAndStart({0, 1, 2}));
        ASSERT_TRUE(newcomer && newcomer->ready());
        EXPECT_EQ(boxTexts(), (QStringList{kDataFailure, DeviceWrite::detectorChangedText()}));
        EXPECT_EQ(dialogs->boxes.value(1).caption, u"Ошибка"_s);
        EXPECT_EQ(form().statusText(), DeviceWrite::detectorChangedStatus());
        // The newcomer journals the request just after it has answered (or
        // kept silent): waited for, not read at once. Once it is unplugged,
        // a transfer begun in it would be journaled as cut off, so its
        // journal then holds all it was sent.
        EXPECT_EQ(newcomer->waitForInfoRequests(1), 1) << "asked who it is; the run ends there";
        ASSERT_TRUE(newcomer->unplug());
        ASSERT_TRUE(test::waitFor([&] {
            const QList<QJsonObject> events = newcomer->journalOf("event");
            return !events.isEmpty() && events.last().value(u"event"_s).toString() == u"unplugged"_s;
        }));
        EXPECT_EQ(newcomer->infoRequests(), 1) << "asked once";
        EXPECT_TRUE(newcomer->journalOf("transfer").isEmpty()) << "no sound written into it";
        const QList<QJsonObject> journal = sim->waitForTransfers(1);
        ASSERT_EQ(journal.size(), 1);
        EXPECT_FALSE(journal[0].value(u"closed"_s).toBool()) << "only the first sound, cut off";
    }
}

TEST_F(SoundWindow, NoCatalogueBesideTheProgram)
{
    QFile::remove(catalogue);
    start();
    bool shown = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { shown = shown || selection().isVisible(); });
    probe.start(0);
    button(form(), "bbtnLoadSound")->click();
    EXPECT_FALSE(shown);
    EXPECT_EQ(boxTexts(), QStringList{u"Файл со звуковыми настройками не обнаружен!"_s});
    EXPECT_EQ(form().statusText(), u"Звуковые файлы не были обнаружены"_s);
    EXPECT_FALSE(form().isBusy());
}

// ---- corvane-cli -------------------------------------------------------------

CliRun runCliIn(const QStringList &args, const QString &workingDir)
{
    return test::CliRunner().workingDirectory(workingDir).run(args);
}

TEST_F(SoundWindow, TerminalListsAndLoads)
{
    SimulatedDetector detector;
    ASSERT_TRUE(detector.ready());
    writeFile(work.filePath(u"Sounds/Радар.wav"_s), wav(10, 0).replace(22, 1, "\x02"));
    const QStringList places = {u"--catalogue"_s, catalogue};

    const CliRun list = runCliIn(places + QStringList{u"sounds"_s}, work.path());
    EXPECT_EQ(list.exitCode, 1) << "one sound is not ready";
    EXPECT_TRUE(list.out.contains(QRegularExpression(u" 1  Камера +ok\n"_s))) << list.out.toStdString();
    EXPECT_TRUE(list.out.contains(QRegularExpression(u" 3  Радар +Загружаемый файл должен быть одноканальным \\(моно\\)!\n"_s)));
    EXPECT_TRUE(list.out.contains(QRegularExpression(u" 7  Превышение скорости +ok\n"_s)));

    // --sounds-dir instead of the working folder.
    const CliRun elsewhere = runCli(places + QStringList{u"--sounds-dir"_s, work.filePath(u"nowhere"_s), u"sounds"_s});
    EXPECT_EQ(elsewhere.exitCode, 1);
    EXPECT_TRUE(elsewhere.out.contains(u"отсутствует: "_s + work.filePath(u"nowhere/Камера.wav"_s)));

    const QStringList port = {u"--port"_s, detector.link()};
    const CliRun good = runCliIn(places + port + QStringList{u"load-sounds"_s, u"7"_s, u"1"_s}, work.path());
    EXPECT_EQ(good.exitCode, 0) << good.err.toStdString();
    // The statuses, in order, among the progress lines on standard error.
    const qsizetype first = good.err.indexOf(u"Камера\n"_s);
    const qsizetype second = good.err.indexOf(u"Превышение скорости\n"_s);
    EXPECT_TRUE(first >= 0 && second > first && good.err.indexOf(kAllLoaded) > second) << good.err.toStdString();
    EXPECT_TRUE(good.out.isEmpty()) << good.out.toStdString();
    const QList<QJsonObject> journal = detector.waitForTransfers(2);
    ASSERT_EQ(journal.size(), 2);
    EXPECT_EQ(journal[0].value(u"byte1"_s).toInt(), 1) << "catalogue order, not argument order";
    EXPECT_EQ(journal[1].value(u"sha256"_s).toString(), test::sha256(sounds[7]));

    const CliRun all = runCliIn(places + port + QStringList{u"load-sounds"_s, u"--all"_s}, work.path());
    EXPECT_EQ(all.exitCode, 1);
    EXPECT_TRUE(all.err.contains(u"Ошибка: Загружаемый файл должен быть одноканальным (моно)!"_s));
    EXPECT_TRUE(all.err.contains(kNotAllLoaded));

    // A number not in the catalogue is a wrong argument: refused before the
    // detector is asked, nothing written (the count of transfers below).
    const int asked = detector.infoRequests();
    const CliRun unknown = runCliIn(places + port + QStringList{u"load-sounds"_s, u"7"_s, u"2"_s}, work.path());
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.contains(u"звука 2 нет в каталоге"_s));
    EXPECT_EQ(detector.infoRequests(), asked);

    const CliRun noCatalogue =
        runCli(port + QStringList{u"--catalogue"_s, work.filePath(u"absent.ini"_s), u"load-sounds"_s, u"1"_s});
    EXPECT_EQ(noCatalogue.exitCode, 1);
    EXPECT_TRUE(noCatalogue.err.contains(u"Ошибка: Файл со звуковыми настройками не обнаружен!"_s));
    EXPECT_TRUE(noCatalogue.err.contains(u"каталог %1 не найден"_s.arg(work.filePath(u"absent.ini"_s))));
    EXPECT_TRUE(noCatalogue.out.isEmpty()) << noCatalogue.out.toStdString();

    // A folder, or a file that cannot be read, is no catalogue without sounds.
    const QString unreadable = work.filePath(u"unreadable.ini"_s);
    writeFile(unreadable, kCatalogue);
    ASSERT_TRUE(QFile::setPermissions(unreadable, QFileDevice::WriteOwner));
    const bool rootReadsAnyway = QFileInfo(unreadable).isReadable();
    struct BadCatalogue
    {
        QString path;
        QString said;
    };
    QList<BadCatalogue> badCatalogues = {{work.path(), u"каталог %1 не является файлом"_s.arg(work.path())}};
    if (!rootReadsAnyway)
        badCatalogues.append({unreadable, u"не удаётся прочитать каталог %1"_s.arg(unreadable)});
    for (const BadCatalogue &bad : badCatalogues) {
        for (const QString &command : {u"sounds"_s, u"load-sounds"_s}) {
            QStringList args = port + QStringList{u"--catalogue"_s, bad.path, command};
            if (command == u"load-sounds"_s)
                args << u"1"_s;
            const CliRun run = runCli(args);
            EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(bad.said)) << run.err.toStdString();
        }
    }
    EXPECT_EQ(detector.infoRequests(), asked) << "nothing was asked of the detector";

    for (const QStringList &bad : {QStringList{u"load-sounds"_s}, QStringList{u"load-sounds"_s, u"--all"_s, u"1"_s},
                                   QStringList{u"load-sounds"_s, u"0"_s}, QStringList{u"load-sounds"_s, u"65"_s},
                                   QStringList{u"load-sounds"_s, u"x"_s}, QStringList{u"sounds"_s, u"1"_s}}) {
        SCOPED_TRACE(bad.join(u' ').toStdString());
        EXPECT_EQ(runCli(port + bad).exitCode, 2);
    }
    // The simulator journals a transfer once it is whole: waited for, as no
    // later run asks the detector anything that would give it the time.
    EXPECT_EQ(detector.waitForTransfers(4).size(), 4) << "two, then the two good ones of --all";
}

// From a folder without Sounds, the terminal takes the WAV files beside the
// catalogue (the package keeps both in the program's folder); a missing file
// is named with the whole path it was looked for at.
TEST_F(SoundWindow, TerminalFindsTheSoundsBesideTheCatalogueFromAnyFolder)
{
    SimulatedDetector detector;
    ASSERT_TRUE(detector.ready());
    ASSERT_TRUE(QDir(work.path()).rename(u"Sounds"_s, u"catalogue/Sounds"_s));
    const QTemporaryDir elsewhere;
    const QStringList places = {u"--catalogue"_s, catalogue};

    const CliRun list = runCliIn(places + QStringList{u"sounds"_s}, elsewhere.path());
    EXPECT_EQ(list.exitCode, 0) << list.out.toStdString() << list.err.toStdString();
    EXPECT_TRUE(list.out.contains(u"звуки в "_s + work.filePath(u"catalogue/Sounds"_s))) << list.out.toStdString();

    const CliRun load = runCliIn(places + QStringList{u"--port"_s, detector.link(), u"load-sounds"_s, u"--all"_s},
                                 elsewhere.path());
    EXPECT_EQ(load.exitCode, 0) << load.err.toStdString();
    EXPECT_EQ(detector.waitForTransfers(3).size(), 3);

    // A Sounds folder where it runs wins; a file missing there is named whole.
    ASSERT_TRUE(QDir(elsewhere.path()).mkpath(u"Sounds"_s));
    const CliRun missing = runCliIn(places + QStringList{u"--port"_s, detector.link(), u"load-sounds"_s, u"1"_s},
                                    elsewhere.path());
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains(u"В папке со звуками отсутствует выбранный файл %1."_s.arg(
        QDir(elsewhere.path()).filePath(u"Sounds/Камера.wav"_s))))
        << missing.err.toStdString();
}

// A detector busy committing each sound for a while: the next sound waits
// for it to answer as itself, and once the last is in, the run waits for it
// to say so; every sound counts as loaded.
TEST_F(SoundWindow, ADetectorBusyAfterEachSoundIsWaitedFor)
{
    start({u"--busy-after-image"_s, u"1.5"_s});
    QStringList statuses;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (statuses.isEmpty() || statuses.last() != form().statusText())
            statuses.append(form().statusText());
    });
    look.start(10);
    loadSounds(tickAndStart({0, 1, 2}));
    look.stop();
    EXPECT_EQ(form().statusText(), kAllLoaded);
    EXPECT_TRUE(boxTexts().isEmpty()) << boxTexts().join(u" | "_s).toStdString();
    EXPECT_TRUE(statuses.contains(u"Ожидание ответа прибора…"_s)) << statuses.join(u" | "_s).toStdString();
    const QList<QJsonObject> journal = sim->waitForTransfers(3);
    ASSERT_EQ(journal.size(), 3);
    for (const QJsonObject &transfer : journal)
        EXPECT_TRUE(transfer.value(u"closed"_s).toBool());
}

// The run's confirmation: a detector that never answers again after its
// sounds has not said that it took them; a run stopped in the middle asks
// nothing after its last sound.
TEST_F(SoundWindow, TerminalRunIsConfirmedOnceAndAStoppedRunAsksNothing)
{
    const QStringList places = {u"--catalogue"_s, catalogue};
    {
        SimulatedDetector silentAfter({u"--busy-after-image"_s, u"60"_s});
        ASSERT_TRUE(silentAfter.ready());
        const CliRun run = runCliIn(places + QStringList{u"--port"_s, silentAfter.link(), u"load-sounds"_s, u"1"_s},
                                    work.path());
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(u"Ошибка: Прибор не подтвердил запись звуков."_s)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(u"Прибор не подтвердил запись звуков"_s)) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(kAllLoaded)) << run.err.toStdString();
    }
    {
        // Ctrl-C while the first sound streams in: it goes in whole, the run
        // stops there and the detector is asked nothing more. The sound is
        // larger than what a pseudo-terminal holds, so that the write is
        // still under way (for over a second, at this rate) when the signal
        // comes.
        writeSound(u"Камера"_s, wav(200000, 1));
        SimulatedDetector slow({u"--rate"_s, u"100000"_s});
        ASSERT_TRUE(slow.ready());
        const CliRun run = test::CliRunner()
                               .workingDirectory(work.path())
                               .then(test::errorSays("progress"), SIGINT)
                               .run(places + QStringList{u"--port"_s, slow.link(), u"load-sounds"_s, u"--all"_s});
        EXPECT_TRUE(run.bySignal) << run.err.toStdString();
        // The last word says what became of the sound under way.
        const QString lastWord = test::cliText("corvane-cli: %1; then the command was interrupted (%2)")
                                     .arg(test::cliText("written to its end, but not confirmed by the detector"),
                                          u"SIGINT"_s);
        EXPECT_TRUE(run.err.trimmed().endsWith(lastWord)) << run.err.toStdString();
        const QList<QJsonObject> transfers = slow.waitForTransfers(1);
        ASSERT_EQ(transfers.size(), 1);
        EXPECT_TRUE(transfers[0].value(u"closed"_s).toBool()) << "the sound under way went in whole";
        const QList<QJsonObject> lines = slow.journal();
        qsizetype last = -1;
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].contains(u"transfer"_s))
                last = i;
        for (const QJsonObject &line : lines.mid(last + 1))
            EXPECT_NE(line.value(u"frame"_s).toString(), u"info"_s) << "asked after a stopped run";
    }
}

// A detector that reads slowly leaves requests unanswered while it takes a
// sound in, and answers them later, in order. Such a late answer is no word
// on a sound written after it: the run is confirmed only by an answer that
// comes after the detector has read the last sound whole.
TEST_F(SoundWindow, TerminalRunIsNotConfirmedByALateAnswerToAnEarlierRequest)
{
    SimulatedDetector slow({u"--rate"_s, u"300"_s});
    ASSERT_TRUE(slow.ready());
    const CliRun run = runCliIn(
        {u"--catalogue"_s, catalogue, u"--port"_s, slow.link(), u"load-sounds"_s, u"1"_s, u"3"_s}, work.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Read at once: the detector journals a sound as it reads its closing
    // packet, before it answers anything sent after it.
    const QList<QJsonObject> transfers = slow.journalOf("transfer");
    ASSERT_EQ(transfers.size(), 2) << "confirmed before the detector had read the last sound";
    EXPECT_TRUE(transfers[1].value(u"closed"_s).toBool());
    EXPECT_EQ(transfers[1].value(u"sound"_s).toInt(), 3);
}

// corvane-cli's list looks a prompt's file up as the loading does: another
// letter case is found when it is the only one.
TEST_F(SoundWindow, TerminalListFindsAFileInAnotherLetterCase)
{
    const QStringList list = {u"--catalogue"_s, catalogue, u"sounds"_s};
    ASSERT_TRUE(QFile::rename(work.filePath(u"Sounds/Камера.wav"_s), work.filePath(u"Sounds/КАМЕРА.WAV"_s)));
    const CliRun one = runCliIn(list, work.path());
    EXPECT_TRUE(one.out.contains(QRegularExpression(u" 1  Камера +ok\n"_s))) << one.out.toStdString();

    writeFile(work.filePath(u"Sounds/камера.Wav"_s), sounds[1]);
    const CliRun two = runCliIn(list, work.path());
    EXPECT_TRUE(two.out.contains(u"отсутствует: "_s + work.filePath(u"Sounds/Камера.wav"_s))) << two.out.toStdString();
}

TEST_F(SoundWindow, TerminalKeepsControlCharactersOfANameOffTheTerminal)
{
    SimulatedDetector detector;
    ASSERT_TRUE(detector.ready());
    const QString escaping = work.filePath(u"escaping.ini"_s);
    writeFile(escaping, QByteArray("[sound5]\nname=boom\x1b[2Jboom\n"));
    const CliRun run = runCliIn({u"--catalogue"_s, escaping, u"--port"_s, detector.link(), u"load-sounds"_s, u"5"_s},
                                work.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(run.out.contains(QChar(0x1b)) || run.err.contains(QChar(0x1b))) << "an escape reached the terminal";
    EXPECT_TRUE(run.err.contains(u"boom?[2Jboom"_s)) << run.err.toStdString();
}

} // namespace
