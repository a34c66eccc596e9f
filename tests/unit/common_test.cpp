/*
 * Checks the common helpers against real files, folders and built programs: Windows-1251 text, the
 * version stored in a program file, the settings and what overrides them, the update address, and
 * writing a file whole. The settings tests share the process environment, which their fixture sets
 * and clears around each test. For whole files, WholeFileLog stands between writeWholeFile and the
 * system: it notes each call and passes it on, unless told to fail the sync. The tests can so
 * compare both the order of the calls and what is left on disk.
 */
#include "TestUtil.h"

#include "common/CodePage.h"
#include "common/ProgramVersion.h"
#include "common/Settings.h"
#include "common/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace corvane;

TEST(CodePage, RussianTextRoundTripsThroughWindows1251)
{
    const QString text = u"Сбой при загрузке файла прошивки. Ёё №"_s;
    const QByteArray bytes = toCp1251(text);
    EXPECT_EQ(bytes.size(), text.size()); // one byte a character
    EXPECT_EQ(quint8(bytes.at(0)), 0xD1);  // С
    EXPECT_EQ(quint8(bytes.at(text.indexOf(u'Ё'))), 0xA8);
    EXPECT_EQ(quint8(bytes.at(text.indexOf(u'№'))), 0xB9);
    EXPECT_EQ(fromCp1251(bytes), text);
}

TEST(CodePage, UnmappableCharactersAndUnassignedByte)
{
    // The euro sign has a place in Windows-1251, 0x88, while the Chinese character has none and
    // becomes '?'. The escape \x88 ends there because '?' is not a hex digit.
    EXPECT_EQ(toCp1251(u"a€日b"_s), QByteArray("a\x88?b"));
    // The unassigned byte 0x98 travels as U+0098, so every byte round-trips.
    EXPECT_EQ(fromCp1251(QByteArray("\x98", 1)), QString(QChar(0x0098)));
    EXPECT_EQ(toCp1251(QString(QChar(0x0098))), QByteArray("\x98", 1));
    // The counter is an int because one a byte wide would wrap from 255 to 0 and never reach 256.
    for (int b = 0; b < 256; ++b) {
        const QByteArray one(1, char(b));
        EXPECT_EQ(toCp1251(fromCp1251(one)), one) << b;
    }
}

TEST(ProgramVersion, ReadsVersionEmbeddedInProgramFiles)
{
    for (const char *program : {"corvane-cli", "corvane-updater"}) {
        ProgramVersion v;
        // ASSERT rather than EXPECT: after a failed read there is no version worth comparing.
        ASSERT_TRUE(GetProgramVersion(test::binPath(program), v)) << program;
        EXPECT_EQ(formatProgramVersion(v), u"1.0.0.0"_s);
    }
}

TEST(ProgramVersion, FilesWithoutVersionGiveNothing)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(u"text"_s);
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a program");
    // Written bytes may still sit in QFile's buffer; closing puts them on disk before the file is
    // opened again by its path.
    f.close();

    ProgramVersion v{9, 9, 9, 9};
    EXPECT_FALSE(GetProgramVersion(dir.filePath(u"missing"_s), v));
    EXPECT_FALSE(GetProgramVersion(text, v));
    EXPECT_FALSE(GetProgramVersion(dir.path(), v)); // a folder
    // A program of the system: a real ELF file without our section.
    EXPECT_FALSE(GetProgramVersion(u"/bin/sh"_s, v));
    EXPECT_EQ(formatProgramVersion(v), u"9.9.9.9"_s) << "untouched on failure";
    EXPECT_EQ(formatProgramVersion(ProgramVersion{}), u"0.0.0.0"_s);
}

// The cuts step through the layout of a 64-bit ELF file, whose header takes 64 bytes: nothing at
// all, the four magic bytes alone, a header one byte short, a whole header with nothing behind it,
// then half the file. The last two take 64 bytes and a single byte off the end, so even the
// smallest loss has to be refused.
TEST(ProgramVersion, DamagedProgramFilesAreRefusedSafely)
{
    QFile f(test::binPath("corvane-cli"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    ProgramVersion v;
    // Cut anywhere: never a read past the end (the sanitizer build watches).
    for (qsizetype cut : {qsizetype(0), qsizetype(4), qsizetype(63), qsizetype(64), whole.size() / 2,
                          whole.size() - 64, whole.size() - 1})
        EXPECT_FALSE(parseProgramVersion(whole.left(cut), v)) << cut;
    // Section headers pointing far outside the file.
    QByteArray bogus = whole;
    // This is 255 below the largest signed 64-bit number. Adding the size of just four section
    // headers, 4 * 64 = 256, already overflows, so a bounds check that sums offset and size in
    // signed numbers would not hold here.
    const quint64 far = 0x7fffffffffffff00ULL;
    // In a 64-bit ELF header the offset of the section header table is the eight bytes at 0x28.
    // The call to data() gives bogus its own copy of the bytes, so whole stays as read.
    memcpy(bogus.data() + 0x28, &far, sizeof far); // e_shoff
    EXPECT_FALSE(parseProgramVersion(bogus, v));
}

class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Settings are looked up under this folder, which keeps the tests away from the user's own
        // configuration. The two variables are cleared as well, since values from the developer's
        // shell would override what a test stores.
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
        qunsetenv("CORVANE_PORT");
        qunsetenv("CORVANE_SERVER");
    }
    // The environment belongs to the process, so variables left set would reach tests that run
    // later in it.
    void TearDown() override
    {
        qunsetenv("CORVANE_PORT");
        qunsetenv("CORVANE_SERVER");
    }
    // GoogleTest builds a new fixture for each test, so each starts with an empty folder, removed
    // along with the fixture.
    QTemporaryDir dir;
};

// The sources are added from the weakest to the strongest and none is taken away, so each step
// shows the new one winning over those still in place.
TEST_F(SettingsTest, OptionBeatsEnvironmentBeatsSetting)
{
    EXPECT_EQ(configuredPort(), QString());
    EXPECT_EQ(serverBase(), defaultServerBase());

    openProgramSettings()->setValue(u"device/port"_s, u"/dev/ttyACM7"_s);
    openProgramSettings()->setValue(u"server/base"_s, u"http://127.0.0.1:9"_s);
    EXPECT_EQ(configuredPort(), u"/dev/ttyACM7"_s);
    EXPECT_EQ(serverBase(), u"http://127.0.0.1:9"_s);
    // Shows that the values went to the test's folder and not elsewhere.
    EXPECT_TRUE(QFile::exists(dir.filePath(u"MirevaCorvane/Updater.ini"_s)));

    qputenv("CORVANE_PORT", "/tmp/from-env");
    qputenv("CORVANE_SERVER", "http://127.0.0.1:8");
    EXPECT_EQ(configuredPort(), u"/tmp/from-env"_s);
    EXPECT_EQ(serverBase(), u"http://127.0.0.1:8"_s);

    // Both variables are still set here, so the option has to beat them as well as the stored
    // setting.
    EXPECT_EQ(configuredPort(u"/tmp/from-option"_s), u"/tmp/from-option"_s);
    EXPECT_EQ(serverBase(u"http://127.0.0.1:7"_s), u"http://127.0.0.1:7"_s);
}

TEST(UpdateUrl, ScriptPathFollowsBase)
{
    // A base with or without its closing slash must give the same address, with no doubled slash
    // before lib.
    EXPECT_EQ(updateUrlFor(u"http://127.0.0.1:8080"_s), u"http://127.0.0.1:8080/lib/update_base/index.php"_s);
    EXPECT_EQ(updateUrlFor(u"http://127.0.0.1:8080/"_s), u"http://127.0.0.1:8080/lib/update_base/index.php"_s);
    EXPECT_TRUE(updateUrlFor(defaultServerBase()).startsWith(u"https://"_s));
}

namespace {

// What writeWholeFile asks of the system through its seam, in order; the
// calls themselves are the system's.
struct WholeFileLog
{
    // Set this before the seam is used: name() tells the paths apart by comparing them with it.
    QString target;
    QStringList calls;
    int syncError = 0; // the file's sync fails with this errno; 0: it works

    // Turns a path into the part it plays, so that the expected calls can be written down without
    // knowing the temporary's full name. A path that fits neither part is given as it is and shows
    // up in the failed comparison.
    QString name(const char *path) const
    {
        const QFileInfo info(QFile::decodeName(path));
        if (info.absoluteFilePath() == QFileInfo(target).absoluteFilePath())
            return u"target"_s;
        // The temporary: hidden, beside the target, named after it.
        if (info.absolutePath() == QFileInfo(target).absolutePath()
            && info.fileName().startsWith(u"."_s + QFileInfo(target).fileName() + u"."_s))
            return u"temporary"_s;
        return QFile::decodeName(path);
    }
    // The three functions stand for sync, rename and link, in that order. They hold a pointer to
    // this log, so it must stay alive and in place while they are in use.
    WholeFileCalls seam()
    {
        return {[this](int fd) {
                    struct stat st{};
                    ::fstat(fd, &st);
                    // The sync gets only a descriptor and no path, so the type of what is open
                    // tells the folder from the file.
                    if (S_ISDIR(st.st_mode)) {
                        calls << u"sync folder"_s;
                    } else {
                        // What is on the file when it is synced.
                        QByteArray bytes(qsizetype(st.st_size), '\0');
                        // pread leaves the file position alone, so looking does not disturb the
                        // writer. It needs a descriptor open for reading too; on failure it
                        // returns -1, which is noted as no bytes.
                        const ssize_t got = ::pread(fd, bytes.data(), size_t(bytes.size()), 0);
                        calls << u"sync file: "_s + QString::fromLatin1(bytes.left(qMax<ssize_t>(got, 0)));
                        if (syncError != 0) {
                            // Fails the way fsync does, with -1 and errno, after the call has been
                            // noted. Syncing the folder is not affected by syncError.
                            errno = syncError;
                            return -1;
                        }
                    }
                    return ::fsync(fd);
                },
                [this](const char *from, const char *to) {
                    calls << u"rename %1 to %2"_s.arg(name(from), name(to));
                    return ::rename(from, to);
                },
                [this](const char *from, const char *to) {
                    // Unlike rename, link fails when the new name is already taken, which is how
                    // an old file can be kept without a separate check beforehand.
                    calls << u"link %1 to %2"_s.arg(name(from), name(to));
                    return ::link(from, to);
                }};
    }
};

// The marker keeps a file that cannot be opened apart from one that is empty.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(absent)");
}

} // namespace

// A file lasts a power cut only if its bytes are synced before it takes the
// name, and the name once the folder is synced after; nothing a reader sees
// tells a missing sync apart, so the order is checked where it is made.
TEST(WholeFile, BytesAreSyncedBeforeTheNameAndTheFolderAfter)
{
    struct Row
    {
        const char *name;
        WholeFileExisting existing;
        bool taken; // an old file holds the name
        WholeFileOutcome outcome;
        QStringList calls;
        QByteArray after;
    };
    // The log holds the bytes found at the moment of the sync, so a sync made before the write was
    // complete would not match this text.
    const QString synced = u"sync file: fresh"_s;
    // In the last row the link meets the old file and fails, so no name has changed and no folder
    // sync is expected; the result is Kept and the old bytes stay.
    const Row rows[] = {
        {"replace, a new name", WholeFileExisting::Replace, false, WholeFileOutcome::Written,
         {synced, u"rename temporary to target"_s, u"sync folder"_s}, "fresh"},
        {"replace an old file", WholeFileExisting::Replace, true, WholeFileOutcome::Written,
         {synced, u"rename temporary to target"_s, u"sync folder"_s}, "fresh"},
        {"keep, a new name", WholeFileExisting::Keep, false, WholeFileOutcome::Written,
         {synced, u"link temporary to target"_s, u"sync folder"_s}, "fresh"},
        {"keep an old file", WholeFileExisting::Keep, true, WholeFileOutcome::Kept,
         {synced, u"link temporary to target"_s}, "old"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        WholeFileLog log;
        log.target = dir.filePath(u"file"_s);
        if (row.taken)
            test::writeFile(log.target, "old");
        QString why;
        EXPECT_EQ(writeWholeFile(log.target, "fresh", 0600, row.existing, why, log.seam()), row.outcome)
            << why.toStdString();
        // Joined into one string, a mismatch prints the whole order of calls at once.
        EXPECT_EQ(log.calls.join(u" | "_s).toStdString(), row.calls.join(u" | "_s).toStdString());
        EXPECT_EQ(contentOf(log.target), row.after);
        // Hidden entries are listed because the temporary's name starts with a dot.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{u"file"_s})
            << "no temporary left";
    }
}

// A name held by something that is not a file (a FIFO here; a device as
// root) is refused, not renamed over; nothing is written beside it.
TEST(WholeFile, ReplacesOnlyAFile)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(u"fifo"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString why;
    EXPECT_EQ(writeWholeFile(fifo, "fresh", 0600, WholeFileExisting::Replace, why), WholeFileOutcome::Failed);
    EXPECT_TRUE(why.contains(fifo)) << why.toStdString();
    // Existing is not enough: a rename over the FIFO would leave a regular file under the same
    // name.
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile()) << "the FIFO is still there";
    // QDir leaves a FIFO out of its list unless System is asked for.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"fifo"_s});
    EXPECT_EQ(writeWholeFile(dir.path(), "fresh", 0600, WholeFileExisting::Replace, why), WholeFileOutcome::Failed)
        << "nor a folder";
}

// The sync fails before the temporary can take the name, so the target must be as it was: the old
// bytes if there was a file, otherwise nothing.
TEST(WholeFile, FailedSyncGivesTheNameToNothing)
{
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "an old file" : "a new name");
        QTemporaryDir dir;
        WholeFileLog log;
        log.target = dir.filePath(u"file"_s);
        log.syncError = EIO;
        if (taken)
            test::writeFile(log.target, "old");
        QString why;
        EXPECT_EQ(writeWholeFile(log.target, "fresh", 0600, WholeFileExisting::Replace, why, log.seam()),
                  WholeFileOutcome::Failed);
        // The reason must be that of the sync itself, so errno has to be kept before any clean-up
        // call can change it.
        EXPECT_EQ(why, QString::fromLocal8Bit(std::strerror(EIO)));
        EXPECT_EQ(log.calls.join(u" | "_s).toStdString(), "sync file: fresh") << "neither renamed nor linked";
        EXPECT_EQ(contentOf(log.target), taken ? QByteArray("old") : QByteArray("(absent)"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  taken ? QStringList{u"file"_s} : QStringList())
            << "no temporary left";
    }
}
