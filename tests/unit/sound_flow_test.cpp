// Sound loading over a scripted port: the WAV header check, one sound's
// transfer, and a whole run with a scripted selection.
#include "RecordingFrontend.h"
#include "TestUtil.h"

#include "content/SoundFlow.h"
#include "device/DeviceLink.h"
#include "device/FakePortLink.h"
#include "device/PortDiscovery.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using corvane::test::RecordingFrontend;

namespace {

// The texts a user sees, compared whole, so a changed word or line break in the product fails
// here. The first six stand in the order of the header checks; the last belongs to a packet that
// could not be written.
const QString kShort = u"Поврежден заголовок звукового файла!"_s;
const QString kNotRiff = u"Загружаемый файл не является RIFF-файлом!"_s;
const QString kNotWave = u"Загружаемый файл не является WAV-файлом!"_s;
const QString kNotMono = u"Загружаемый файл должен быть одноканальным (моно)!"_s;
const QString kNot8Bit = u"Загружаемый файл должен быть 8-и битным!"_s;
const QString kWrongRate = u"Загружаемый файл закодирован с неверной частотой!\nЧастота должна быть 8кГц."_s;
const QString kDataFailure = u"Сбой при загрузке звукового файла в прибор. Проверьте подключение."_s;

// Low byte first, as WAV stores numbers. The buffer must already reach past at + 1, since bytes
// are overwritten and not appended.
void put16(QByteArray &bytes, qsizetype at, quint16 value)
{
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char(value >> 8);
}
// Low byte first: 8000 is 0x1F40 and becomes 40 1F 00 00.
void put32(QByteArray &bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

// A plain WAV file: RIFF header, a 16-byte "fmt " chunk, the "data" chunk.
QByteArray wav(quint16 channels = 1, quint16 bits = 8, quint32 rate = 8000, qsizetype samples = 0)
{
    // The 44 bytes are laid out at full size first, so every field below is written at a fixed
    // offset.
    QByteArray bytes(44, '\0');
    bytes.replace(0, 4, "RIFF");
    // The RIFF length leaves out the eight bytes of its own tag and length field: with 100 samples
    // the file has 144 bytes and this field holds 136.
    put32(bytes, 4, quint32(36 + samples));
    bytes.replace(8, 8, "WAVEfmt ");
    put32(bytes, 16, 16);
    // Format 1 is plain PCM.
    put16(bytes, 20, 1);
    put16(bytes, 22, channels);
    put32(bytes, 24, rate);
    // Bytes per second, then at 32 the bytes of one sample across the channels: 8000 and 1 for the
    // defaults, 16000 and 2 for stereo.
    put32(bytes, 28, rate * channels * bits / 8);
    put16(bytes, 32, quint16(channels * bits / 8));
    put16(bytes, 34, bits);
    bytes.replace(36, 4, "data");
    put32(bytes, 40, quint32(samples));
    // One byte is added per count whatever the channels and bits, so the file size is 44 +
    // samples. The values run 128, 165, 202, 239, 20 and repeat only after 256 bytes, so adjacent
    // 60-byte packets differ and a lost or swapped one shows in a comparison.
    for (qsizetype i = 0; i < samples; ++i)
        bytes.append(char((i * 37 + 128) & 0xFF));
    return bytes;
}

TEST(WavHeader, ChecksInOrder)
{
    // The two extra bytes go in at 36, behind the last checked field, so channels, rate and bits
    // keep their offsets while "data" moves to 38.
    QByteArray longFmt = wav();
    put32(longFmt, 16, 18); // an 18-byte "fmt " chunk: the data tag moves, the checked places do not
    longFmt.insert(36, QByteArray(2, '\0'));
    QByteArray highChannelByte = wav(), highBitsByte = wav(), notRiff = wav(), notWave = wav();
    // As 16-bit fields these would now read 257 channels and, below, 264 bits. Both files are
    // expected to pass, because the check reads one byte of each.
    highChannelByte[23] = 1;
    highBitsByte[35] = 1;
    notRiff[0] = 'r';
    notWave.replace(8, 4, "WAVF");

    struct Case
    {
        const char *what;
        QByteArray file;
        QString box; // empty: passes
    };
    // Two rows carry two faults at once to pin the order: a short file with a bad tag must report
    // its length, and a 16-bit file at 11025 Hz must report its bits. The rate, unlike channels
    // and bits, counts in full: byte 26 set to 1 makes it 73536, which is refused.
    const Case cases[] = {
        {"43 bytes", wav().left(43), kShort},
        {"empty", {}, kShort},
        {"not RIFF", notRiff, kNotRiff},
        {"not WAVE", notWave, kNotWave},
        {"43 bytes of a good header still fail on length first", notRiff.left(43), kShort},
        {"stereo", wav(2), kNotMono},
        {"byte 23 set: only the low byte counts", highChannelByte, {}},
        {"byte 35 set: only the low byte counts", highBitsByte, {}},
        {"16-bit at 11025 Hz: the bits are checked before the rate", wav(1, 16, 11025), kNot8Bit},
        {"wrong rate", wav(1, 8, 11025), kWrongRate},
        {"rate 8000 in the low bytes only", [] { QByteArray b = wav(); b[26] = 1; return b; }(), kWrongRate},
        {"a longer fmt chunk", longFmt, {}},
        {"a bare 44-byte header", wav(), {}},
        {"with samples", wav(1, 8, 8000, 1000), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RecordingFrontend frontend;
        EXPECT_EQ(CheckWavHeader(frontend, c.file), c.box.isEmpty());
        if (c.box.isEmpty()) {
            EXPECT_TRUE(frontend.boxes.isEmpty());
        } else {
            // Exactly one box, so the first failed check ends the checking; a file with several
            // faults must not raise several boxes.
            ASSERT_EQ(frontend.boxes.size(), 1);
            EXPECT_EQ(frontend.boxes[0], (RecordingFrontend::Box{c.box, u"Ошибка"_s, Frontend::Icon::Error}));
        }
    }
}

// A name finds its file by the exact name first, else by the one entry of
// the folder that differs from it only in letter case (catalogues and prompt
// folders are made where case does not count). Not found: the exact path,
// which the callers report missing.
TEST(SoundFilePath, ExactThenUniqueCaseVariant)
{
    // Exact.wav and EXACT.WAV must exist side by side, so this test needs a temporary folder on a
    // file system that tells letter case apart.
    QTemporaryDir dir;
    const QString sounds = dir.path();
    for (const QString &file : {u"Exact.wav"_s, u"EXACT.WAV"_s, u"Upper.WAV"_s, u"КАМЕРА.wav"_s, u"twice.wav"_s,
                                u"TWICE.wav"_s, u"Noext"_s, u"Long.wav.wav"_s})
        test::writeFile(sounds + u'/' + file, "x");
    // A folder matches by name like any entry. The lookup returns its path, and it is the isFile()
    // test that tells it from a sound.
    ASSERT_TRUE(QDir(sounds).mkdir(u"FOLDER.wav"_s));
    struct Case
    {
        QString name;
        QString file; // the file found, or where it was looked for
        bool found;
    };
    // The extension is appended before comparing, which is why "noext" looks for noext.wav and
    // does not match Noext, and "LONG" does not match Long.wav.wav. Dots inside a name are
    // allowed: "..x. y" holds no separator and still gets a path.
    const Case cases[] = {
        {u"Exact"_s, u"Exact.wav"_s, true},
        {u"exact"_s, u"exact.wav"_s, false}, // two variants, none exact: ambiguous
        {u"Upper"_s, u"Upper.WAV"_s, true},
        {u"UPPER"_s, u"Upper.WAV"_s, true},
        {u"Камера"_s, u"КАМЕРА.wav"_s, true},
        {u"Twice"_s, u"Twice.wav"_s, false},
        {u"twice"_s, u"twice.wav"_s, true},
        {u"Gone"_s, u"Gone.wav"_s, false},
        {u"noext"_s, u"noext.wav"_s, false}, // the extension is part of the name compared
        {u"LONG"_s, u"LONG.wav"_s, false},
        {u"Folder"_s, u"FOLDER.wav"_s, false}, // found, but no file: reported missing by the caller
        {u"..x. y"_s, u"..x. y.wav"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = soundFilePath(sounds, c.name);
        // The path is compared even when nothing was found, since callers put it into their
        // "missing" message: "exact" must give exact.wav, not one of the two variants.
        EXPECT_EQ(path, sounds + u'/' + c.file);
        EXPECT_EQ(QFileInfo(path).isFile(), c.found);
    }
    // Only base names: a path, even one that leads to a file, has no file.
    test::writeFile(dir.filePath(u"sub.wav"_s), "x");
    // An empty result differs from the not-found case, which returns a path. "./Exact" and the
    // absolute path both lead to the existing Exact.wav and are refused all the same. The u""_s
    // literal keeps the text after the zero character, so the whole of "a\0b" is passed.
    for (const QString &name : {u"../escape"_s, u"/etc/passwd"_s, u"sub\\name"_s, u"C:\\Sounds\\x"_s, u"a\0b"_s,
                                u"./Exact"_s, sounds + u"/Exact"_s, QString()}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(soundFilePath(sounds, name).isEmpty());
    }
}

// A frontend that records, a scripted port and a link over both, with a temporary folder for
// catalogue and sounds. Members are initialised in the order they are declared, so frontend and
// port must stay above link, whose constructor receives them.
class SoundFlowTest : public ::testing::Test
{
protected:
    SoundFlowTest()
        : port(new FakeSerialTransport)
        , link(frontend, port, u"http://127.0.0.1:1"_s)
    {
        // The link is identified before a test begins, so tests compare port counters with a value
        // taken earlier rather than with zero. EXPECT is used because the ASSERT macros return
        // from the function, which a constructor does not allow.
        EXPECT_TRUE(link.detectorIdentified());
        EXPECT_TRUE(QDir(dir.path()).mkpath(u"Sounds"_s));
    }

    QString soundsDir() const { return dir.filePath(u"Sounds"_s); }
    QString writeSound(const QString &name, const QByteArray &bytes)
    {
        return test::writeFile(soundsDir() + u'/' + name + u".wav"_s, bytes);
    }
    QString writeCatalogue(const QByteArray &text)
    {
        return test::writeFile(dir.filePath(u"Sounds.ini"_s), text);
    }
    // The data packets of each transfer, by the sound number in byte 1.
    QList<QPair<int, QByteArray>> transfers() const
    {
        // Rebuilds the files from the frames. A data packet is 'S', the sound number, a two-byte
        // packet number and the data; the closing packet is 'S', three FF bytes and the file
        // length, high byte first. A transfer without its closing packet keeps empty content in
        // the list, and packets after it would be joined to it.
        QList<QPair<int, QByteArray>> list;
        QByteArray content;
        for (const QByteArray &frame : port->contentFrames()) {
            EXPECT_EQ(frame[0], 'S');
            if (frame.mid(1, 3) == "\xFF\xFF\xFF") {
                // The bytes go through quint8 first: a signed char of 0x80 or more would otherwise
                // spread ones over the higher bytes of the length.
                const quint32 length = (quint32(quint8(frame[4])) << 24) | (quint32(quint8(frame[5])) << 16)
                                     | (quint32(quint8(frame[6])) << 8) | quint32(quint8(frame[7]));
                // The length cuts off whatever fills the last packet beyond the file. A closing
                // packet needs a data packet before it, or there is no last entry to fill.
                list.last().second = content.left(length);
                content.clear();
                continue;
            }
            // Empty content means the previous transfer was closed, or none has begun, so this
            // packet starts a new one.
            if (content.isEmpty())
                list.append(qMakePair(int(quint8(frame[1])), QByteArray()));
            content += frame.mid(4);
        }
        return list;
    }

    QTemporaryDir dir;
    RecordingFrontend frontend;
    FakeSerialTransport *port;
    FakePortLink link;
};

TEST_F(SoundFlowTest, OneSound)
{
    // The size includes the 44 header bytes. 3932100 bytes are 65,535 packets of 60, the highest
    // number two bytes can hold.
    const QByteArray largest = wav(1, 8, 8000, kMaximumSoundFileSize - 44);
    struct Case
    {
        const char *what;
        QByteArray file;
        int failWrite; // 0: none; -1: the closing packet
        SoundSendOutcome outcome;
        QString box;
        int frames; // written
    };
    // The failing rows use a file of 544 bytes, which is ten data packets. When the third fails,
    // two data packets and the closing one are written, hence 3 frames; when only the closing one
    // fails, the ten data packets remain, and the outcome is Failed without a box.
    const Case cases[] = {
        {"a bare header: one data packet and the closing packet", wav(), 0, SoundSendOutcome::Loaded, {}, 2},
        {"the largest sound: 65,535 packets", largest, 0, SoundSendOutcome::Loaded, {}, 65536},
        {"one byte more is refused whole", largest + 'x', 0, SoundSendOutcome::Failed,
         u"Звуковой файл слишком велик!\nРазмер звукового файла не должен превышать 3932100 байт."_s, 0},
        {"a stereo file sends nothing, not even a closing packet", wav(2, 8, 8000, 100), 0, SoundSendOutcome::Failed,
         kNotMono, 0},
        {"a data packet fails: the closing packet still goes", wav(1, 8, 8000, 500), 3, SoundSendOutcome::Failed,
         kDataFailure, 3},
        {"only the closing packet fails: not loaded", wav(1, 8, 8000, 500), -1, SoundSendOutcome::Failed, {}, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new transport and link for each row, so frames and a scripted failure do not carry
        // over. The frontend is shared, which is why its boxes are cleared.
        FakeSerialTransport *fresh = new FakeSerialTransport;
        FakePortLink oneLink(frontend, fresh, u"http://127.0.0.1:1"_s);
        ASSERT_TRUE(oneLink.detectorIdentified());
        frontend.boxes.clear();
        // Rounded up to whole packets of 60 bytes: 44 bytes give 1, 544 give 10.
        const int packets = int((c.file.size() + 59) / 60);
        // Failures are set by absolute write number. One write, the identity check, comes before
        // the data, so failWrite 3 is the fourth write from here; the closing packet of ten data
        // packets is the twelfth.
        if (c.failWrite > 0)
            fresh->failWriteNumber(fresh->writeAttempts() + 1 + c.failWrite); // after the identity check
        else if (c.failWrite < 0)
            fresh->failWriteNumber(fresh->writeAttempts() + 1 + packets + 1);
        const int opensBefore = fresh->openCount();
        const int configuresBefore = fresh->configureCount();

        const QString path = writeSound(u"sound"_s, c.file);
        EXPECT_EQ(SendSoundFile(oneLink, path, 7), c.outcome);
        EXPECT_FALSE(frontend.busy);
        // Holds for the refused files too: the port is opened before the file is judged, and a
        // refusal shows only in the absence of frames.
        EXPECT_EQ(fresh->openCount() - opensBefore, 1);
        EXPECT_EQ(fresh->configureCount() - configuresBefore, 1);
        if (c.box.isEmpty())
            EXPECT_TRUE(frontend.boxes.isEmpty());
        else
            EXPECT_EQ(frontend.boxes.value(0).text, c.box);
        const QList<QByteArray> frames = fresh->contentFrames();
        ASSERT_EQ(frames.size(), c.frames);
        // A refused file has no first frame to look at.
        if (c.frames == 0)
            continue;
        // 'S', sound 7, packet number 1: numbering starts at one, not zero.
        EXPECT_EQ(frames[0].left(4), QByteArray::fromHex("53070001"));
        // With a failed write the frames no longer hold the whole file, so only complete transfers
        // are put together and compared.
        if (c.failWrite == 0) {
            // The length as eight hex digits: 44 bytes give 0000002c, the largest file 003bffc4.
            EXPECT_EQ(frames.last().left(8),
                      QByteArray::fromHex("53ffffff") + QByteArray::fromHex(QByteArray::number(quint32(c.file.size()), 16).rightJustified(8, '0')));
            QByteArray sent;
            for (int k = 0; k + 1 < frames.size(); ++k) {
                EXPECT_EQ(quint8(frames[k][1]), 7);
                // The largest file ends at number 0xFFFF without wrapping. That packet still
                // differs from the closing one, whose byte 1 is FF where this has the sound number
                // 7.
                EXPECT_EQ((quint8(frames[k][2]) << 8) | quint8(frames[k][3]), (k + 1) & 0xFFFF);
                sent += frames[k].mid(4);
            }
            // Cut to the file size because the last packet may hold more than the file's remaining
            // bytes.
            EXPECT_EQ(sent.left(c.file.size()), c.file) << "the header goes with the samples";
        }
    }
}

TEST_F(SoundFlowTest, PortThatCannotBeOpenedReadsNothing)
{
    // Set after the constructor has identified the link, so it is the opening for this transfer
    // that fails. The outcome is Failed, not Unreadable: the fault lies with the port, and the
    // file is not reached.
    port->setOpenFails(true);
    const int configuresBefore = port->configureCount();
    EXPECT_EQ(SendSoundFile(link, writeSound(u"x"_s, wav()), 1), SoundSendOutcome::Failed);
    EXPECT_EQ(frontend.statuses, QStringList{u"Сбой при подключении к устройству"_s});
    EXPECT_EQ(frontend.boxes.value(0).text, u"Невозможно подключиться к COM порту."_s);
    EXPECT_EQ(frontend.progressShows, 0) << "no file read";
    EXPECT_EQ(port->configureCount(), configuresBefore);
}

TEST_F(SoundFlowTest, FilesThatAreNotPlainFilesNeverHang)
{
    const int framesBefore = port->framesWritten();
    // Nobody writes to this FIFO, so an ordinary blocking open for reading would wait for ever and
    // the test would hang instead of failing.
    const QByteArray fifo = QFile::encodeName(soundsDir() + u"/fifo.wav"_s);
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    for (const QString &path : {soundsDir() + u"/fifo.wav"_s, soundsDir(), soundsDir() + u"/absent.wav"_s}) {
        SCOPED_TRACE(path.toStdString());
        // Reports pile up in the shared frontend; without this the second path would already count
        // two.
        frontend.errorReports.clear();
        EXPECT_EQ(SendSoundFile(link, path, 1), SoundSendOutcome::Unreadable);
        EXPECT_EQ(frontend.errorReports.size(), 1);
        EXPECT_TRUE(frontend.errorReports.value(0).contains(path));
        EXPECT_FALSE(frontend.busy);
    }
    // The file is opened before anything is written, so an unreadable one leaves the device
    // without a single frame.
    EXPECT_EQ(port->framesWritten(), framesBefore);
}

// Ticks the sounds with the given numbers, as a person would in the window.
class ScriptedSelection : public SoundSelection
{
public:
    // The numbers are those of the [soundN] sections, not positions in the list.
    explicit ScriptedSelection(QList<int> numbers)
        : ticks(std::move(numbers))
    {
    }
    bool LoadSoundList(const QString &path, TSoundInfo &info) override
    {
        // Reads the catalogue with the real reader, so a run covers everything but the window
        // itself.
        ++loads;
        return readSoundCatalogue(path, info);
    }
    void selectSounds(TSoundInfo &info) override
    {
        ++shown;
        // Sets or clears every bit, so an earlier selection does not survive. With sounds 1, 3 and
        // 7 listed and ticks 3 and 7, bits 1 and 2 are set.
        for (qsizetype i = 0; i < info.size(); ++i)
            info.Selected.setBit(i, ticks.contains(info.Numbers[i]));
    }
    QList<int> ticks;
    int loads = 0;
    // How often the selection was shown; RunOutcomes uses it to see that no window appears when
    // the catalogue is missing.
    int shown = 0;
};

TEST_F(SoundFlowTest, RunTicksThreeAndSevenOfOneThreeSeven)
{
    // The sections stand out of order on purpose: the run has to follow the numbers, so 3 is sent
    // before 7.
    const QString catalogue = writeCatalogue("[sound7]\nname=Превышение скорости\n[sound1]\nname=Камера\n[sound3]\nname=Радар\n");
    // Files of 174 and 105 bytes, neither a multiple of 60, so the comparison also relies on the
    // length in the closing packet.
    const QByteArray three = wav(1, 8, 8000, 130), seven = wav(1, 8, 8000, 61);
    writeSound(u"Камера"_s, wav(1, 8, 8000, 5));
    writeSound(u"Радар"_s, three);
    writeSound(u"Превышение скорости"_s, seven);

    ScriptedSelection selection({3, 7});
    const int opensBefore = port->openCount();
    EXPECT_EQ(loadSounds(link, selection, {catalogue, soundsDir()}), SoundRunOutcome::AllLoaded);
    // Sound 1 has a good file too but is not ticked, so exactly two transfers must appear.
    const auto sent = transfers();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0], qMakePair(3, three));
    EXPECT_EQ(sent[1], qMakePair(7, seven));
    EXPECT_EQ(frontend.statuses, (QStringList{u"Загрузка звуковых файлов"_s, u"Радар"_s, u"Превышение скорости"_s,
                                              u"Звуки загружены успешно"_s}));
    EXPECT_TRUE(frontend.boxes.isEmpty());
    EXPECT_EQ(port->openCount() - opensBefore, 2) << "the port is opened anew for each sound";
    EXPECT_FALSE(frontend.busy);
}

TEST_F(SoundFlowTest, RunOutcomes)
{
    // A valid sound outside the sounds folder. If a name could lead there, the sound would be sent
    // and the row would fail, so the refusal cannot be mistaken for a missing or bad file.
    QTemporaryDir outside;
    QFile escaped(outside.filePath(u"escape.wav"_s));
    ASSERT_TRUE(escaped.open(QIODevice::WriteOnly));
    escaped.write(wav());
    escaped.close();
    // The catalogue rows are bytes, so the path is converted the way file names are.
    const QByteArray outsideDir = QFile::encodeName(outside.path());

    struct Case
    {
        const char *what;
        QByteArray catalogue; // empty: none
        QList<int> ticks;
        SoundRunOutcome outcome;
        QList<int> sent; // sound numbers that reached the port
        QStringList boxes;
        QString finalStatus;
    };
    // One bad sound does not stop a run: the remaining ticked sounds are still sent and the
    // outcome becomes NotAllLoaded. A name refused as a path has no file path to show, so its
    // message carries the name as the catalogue gave it, with ".wav" added.
    const Case cases[] = {
        {"no catalogue", {}, {1}, SoundRunOutcome::NoCatalogue, {}, {u"Ошибка: Файл со звуковыми настройками не обнаружен!"_s},
         u"Звуковые файлы не были обнаружены"_s},
        {"nothing ticked", "[sound1]\nname=Good\n", {}, SoundRunOutcome::NothingSelected, {},
         {u"Внимание: Вы не выбрали ни одного звукового файла!"_s}, u"Не было выбрано ни одного звукового файла"_s},
        {"an empty catalogue", "[general]\n", {1}, SoundRunOutcome::NothingSelected, {},
         {u"Внимание: Вы не выбрали ни одного звукового файла!"_s}, u"Не было выбрано ни одного звукового файла"_s},
        {"a missing file among good ones", "[sound1]\nname=Good\n[sound2]\nname=Gone\n[sound3]\nname=Good\n", {1, 2, 3},
         SoundRunOutcome::NotAllLoaded, {1, 3}, {u"Внимание: В папке со звуками отсутствует выбранный файл %1/Gone.wav."_s.arg(soundsDir())},
         u"Загружены не все звуки"_s},
        {"a bad header among good ones", "[sound1]\nname=Stereo\n[sound2]\nname=Good\n", {1, 2},
         SoundRunOutcome::NotAllLoaded, {2}, {u"Ошибка: "_s + kNotMono}, u"Загружены не все звуки"_s},
        {"names that are paths are not read",
         "[sound1]\nname=../../" + outsideDir + "/escape\n[sound2]\nname=" + outsideDir + "/escape\n[sound3]\nname=..\\\\escape\n",
         {1, 2, 3}, SoundRunOutcome::NotAllLoaded, {},
         {u"Внимание: В папке со звуками отсутствует выбранный файл ../../%1/escape.wav."_s.arg(outside.path()),
          u"Внимание: В папке со звуками отсутствует выбранный файл %1/escape.wav."_s.arg(outside.path()),
          u"Внимание: В папке со звуками отсутствует выбранный файл ..\\\\escape.wav."_s},
         u"Загружены не все звуки"_s},
        {"a folder named like a sound is no sound file", "[sound1]\nname=Folder\n", {1}, SoundRunOutcome::NotAllLoaded, {},
         {u"Внимание: В папке со звуками отсутствует выбранный файл %1/Folder.wav."_s.arg(soundsDir())}, u"Загружены не все звуки"_s},
        {"a file named in another letter case is found", "[sound1]\nname=upper\n[sound2]\nname=GOOD\n", {1, 2},
         SoundRunOutcome::AllLoaded, {1, 2}, {}, u"Звуки загружены успешно"_s},
        {"two files in other letter cases: neither is taken", "[sound1]\nname=twice\n", {1},
         SoundRunOutcome::NotAllLoaded, {}, {u"Внимание: В папке со звуками отсутствует выбранный файл %1/twice.wav."_s.arg(soundsDir())},
         u"Загружены не все звуки"_s},
    };
    writeSound(u"Good"_s, wav(1, 8, 8000, 70));
    writeSound(u"Stereo"_s, wav(2));
    // Written directly because writeSound would add a lower-case extension. The catalogue asks for
    // "upper", so both name and extension differ in case.
    test::writeFile(soundsDir() + u"/Upper.WAV"_s, wav(1, 8, 8000, 30));
    // The catalogue row asks for "twice", which matches neither of these two exactly.
    writeSound(u"Twice"_s, wav());
    writeSound(u"TWICE"_s, wav());
    ASSERT_TRUE(QDir(soundsDir()).mkdir(u"Folder.wav"_s));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // An empty row gets a path at which nothing is ever written; the others overwrite the same
        // Sounds.ini in turn.
        const QString catalogue = c.catalogue.isEmpty() ? dir.filePath(u"none.ini"_s) : writeCatalogue(c.catalogue);
        FakeSerialTransport *fresh = new FakeSerialTransport;
        RecordingFrontend seen;
        FakePortLink oneLink(seen, fresh, u"http://127.0.0.1:1"_s);
        ASSERT_TRUE(oneLink.detectorIdentified());
        // transfers() reads through the fixture's pointer, so it has to point at the transport of
        // this row.
        port = fresh;
        ScriptedSelection selection(c.ticks);
        EXPECT_EQ(loadSounds(oneLink, selection, {catalogue, soundsDir()}), c.outcome);
        EXPECT_EQ(selection.shown, c.catalogue.isEmpty() ? 0 : 1) << "no window without a catalogue";
        QList<int> sent;
        for (const auto &transfer : transfers())
            sent.append(transfer.first);
        // A sound refused for its header or a missing file sends no packet and so leaves no entry
        // here.
        EXPECT_EQ(sent, c.sent);
        QStringList boxes;
        for (const auto &box : seen.boxes)
            boxes.append(box.caption + u": "_s + box.text);
        // Caption and text together, so a warning about a missing file cannot pass for an error
        // about a bad one.
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(seen.statuses.value(0), u"Загрузка звуковых файлов"_s);
        EXPECT_EQ(seen.statuses.last(), c.finalStatus);
        EXPECT_FALSE(seen.busy);
        for (const QByteArray &frame : fresh->contentFrames())
            EXPECT_FALSE(frame.startsWith("info")) << "no identification after a sound run";
    }
    // The link that was given this transport ended with the last round of the loop, so the pointer
    // is not kept.
    port = nullptr;
}

TEST_F(SoundFlowTest, CyrillicNamesFindTheirFilesWhateverTheCatalogueEncoding)
{
    const QByteArray kamera = wav(1, 8, 8000, 77), post = wav(1, 8, 8000, 99);
    writeSound(u"Камера"_s, kamera);
    writeSound(u"Пост ДПС"_s, post);
    // One catalogue in two encodings. The names must decode to the same text for the files written
    // above to be found.
    for (const char *fixture : {"cp1251.ini", "utf16.ini"}) {
        SCOPED_TRACE(fixture);
        FakeSerialTransport *fresh = new FakeSerialTransport;
        RecordingFrontend seen;
        FakePortLink oneLink(seen, fresh, u"http://127.0.0.1:1"_s);
        ASSERT_TRUE(oneLink.detectorIdentified());
        port = fresh;
        // The fixtures also list sound 11, for which no file exists here; it stays unticked so
        // that the run can end as AllLoaded.
        ScriptedSelection selection({2, 10});
        const QString catalogue = QStringLiteral(CORVANE_FIXTURES_DIR "/sounds/") + QLatin1String(fixture);
        EXPECT_EQ(loadSounds(oneLink, selection, {catalogue, soundsDir()}), SoundRunOutcome::AllLoaded);
        // Sound 10 has a path entry in the catalogue as well, but its file is found by name in the
        // sounds folder.
        EXPECT_EQ(transfers(), (QList<QPair<int, QByteArray>>{{2, kamera}, {10, post}}));
        // Status 0 announces the run; the names of the sounds follow it.
        EXPECT_EQ(seen.statuses.mid(1, 2), (QStringList{u"Камера"_s, u"Пост ДПС"_s}));
        EXPECT_TRUE(seen.boxes.isEmpty());
    }
    port = nullptr;
}

TEST_F(SoundFlowTest, UnreadableFileEndsTheRunNamingTheSound)
{
    // A regular file whose reading fails: this process's own memory, read
    // from address 0.
    writeSound(u"First"_s, wav(1, 8, 8000, 10));
    writeSound(u"Last"_s, wav(1, 8, 8000, 10));
    // The link passes as a regular file, so the run gets beyond the check for missing files and
    // fails only while reading. This relies on Linux's /proc.
    ASSERT_TRUE(QFile::link(u"/proc/self/mem"_s, soundsDir() + u"/Broken.wav"_s));
    const QString catalogue = writeCatalogue("[sound1]\nname=First\n[sound2]\nname=Broken\n[sound3]\nname=Last\n");
    ScriptedSelection selection({1, 2, 3});
    // Unlike a missing file or a bad header, which the run passes over, a read error ends it at
    // once.
    EXPECT_EQ(loadSounds(link, selection, {catalogue, soundsDir()}), SoundRunOutcome::Unreadable);
    ASSERT_EQ(frontend.errorReports.size(), 1);
    EXPECT_TRUE(frontend.errorReports[0].contains(u"Broken.wav"_s)) << frontend.errorReports[0].toStdString();
    // The name of the sound stays as the last status; no closing message about the result replaces
    // it.
    EXPECT_EQ(frontend.statuses.last(), u"Broken"_s);
    EXPECT_FALSE(frontend.busy);
    const auto sent = transfers();
    ASSERT_EQ(sent.size(), 1) << "the run stops at the unreadable file";
    // First was sent in full before the fault, and Last, although good and ticked, was not begun.
    EXPECT_EQ(sent[0].first, 1);
}

} // namespace
