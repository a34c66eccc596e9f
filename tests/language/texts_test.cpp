// The programs' texts in both languages, made by the code that shows them:
// English where the environment asks for it, and the Russian texts exactly
// as they always were everywhere else.
#include "CliRunner.h"
#include "LanguageScope.h"
#include "RecordingFrontend.h"
#include "SimulatedDetector.h"

#include "common/AppTexts.h"
#include "content/FileFlows.h"
#include "content/SoundFlow.h"
#include "device/DeviceLink.h"
#include "engine/Session.h"
#include "history/HistoryText.h"
#include "update/Account.h"
#include "update/Exchange.h"
#include "update/Feedback.h"
#include "update/ServerUpdates.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using corvane::Frontend;
using corvane::test::hasCyrillic;
using corvane::test::LanguageScope;
using corvane::test::RecordingFrontend;

namespace {

// What a person sees of one message: a status, a box's text and caption.
QString shownBox(const std::function<void(Frontend &)> &show)
{
    // Plays a flow against a recording frontend and joins what it recorded, statuses first and
    // boxes after them, whatever order they came in. One box with caption "Error" and text "Bad
    // file" gives "Error: Bad file"; further entries follow after " | ".
    RecordingFrontend frontend;
    show(frontend);
    QStringList shown = frontend.statuses;
    for (const RecordingFrontend::Box &box : frontend.boxes)
        shown << box.caption + u": "_s + box.text;
    return shown.join(u" | "_s);
}

// One text of the programs with its expected wording in both languages.
struct Message
{
    const char *what;
    // A function and not a finished text: the wording depends on the environment at the moment of
    // the call, so it must run inside the test's LanguageScope.
    std::function<QString()> make;
    QString russian;
    QString english;
};

QList<Message> messages()
{
    corvane::UpdateCheck databaseNewer;
    databaseNewer.database.serverVersion = u"16.12.2026"_s;
    databaseNewer.database.newer = true;
    // Copied once the database fields are set, so both checks name the same database version and
    // differ only in the firmware.
    corvane::UpdateCheck bothNewer = databaseNewer;
    bothNewer.firmware.serverVersion = u"01.07"_s;
    bothNewer.firmware.newer = true;
    corvane::HistoryEntry sound;
    sound.kind = u"sound"_s;
    // A name given to a sound is data and is not translated: it stays Cyrillic in the English text
    // too. That is why the tests compare whole texts here instead of looking for Cyrillic letters.
    sound.soundName = u"Камера"_s;
    sound.soundSlot = 3;
    // The lambdas capture the objects above by value, since they are called after this function
    // has returned and its locals are gone.
    return {
        {"the default error report's caption", [] { return corvane::applicationTitle(); },
         u"Программа управления радаром Corvane"_s, u"Corvane detector updater"_s},
        {"a sound file's broken header (box)",
         [] { return shownBox([](Frontend &f) { corvane::CheckWavHeader(f, QByteArray("RIFF")); }); },
         u"Ошибка: Поврежден заголовок звукового файла!"_s, u"Error: The sound file's header is damaged!"_s},
        {"wrong data from the server (box)", [] { return corvane::serverDataErrorBoxText(); },
         u"Ошибка при получении данных с сервера."_s, u"Error receiving data from the server."_s},
        {"a database write not confirmed (box)", [] { return corvane::databaseFileKind().notConfirmedText.text(); },
         u"Прибор не подтвердил запись базы данных.\nПроверьте подключение, сверьте версию базы в "
         u"«О программе → Информация о приборе» и повторите загрузку."_s,
         u"The detector did not confirm the database write.\nCheck the connection, compare the database version in "
         u"“About → Detector information” and write it again."_s},
        {"a firmware write not confirmed (status)", [] { return corvane::firmwareFileKind().notConfirmedStatus.text(); },
         u"Прибор не подтвердил запись прошивки"_s, u"The detector did not confirm the firmware write"_s},
        {"waiting for the detector's restart (status)", [] { return corvane::DeviceLink::awaitingRestartStatus(); },
         u"Ожидание перезапуска прибора…"_s, u"Waiting for the detector to restart…"_s},
        {"an operation cancelled (status)", [] { return corvane::Session::cancelledStatusText(); },
         u"Операция отменена"_s, u"Operation cancelled"_s},
        {"no server (box)", [] { return corvane::connectionFailureBoxText(); },
         u"Не удалось подключиться.\nВозможно отсутствует связь с сервером."_s,
         u"Could not connect.\nThere may be no connection to the server."_s},
        {"both updates on the server (status)", [bothNewer] { return corvane::updateAvailableText(bothNewer); },
         u"Доступны новая база данных 16.12.2026 и новая прошивка 01.07"_s,
         u"Available: new database 16.12.2026 and new firmware 01.07"_s},
        {"a database update on the server (status)",
         [databaseNewer] { return corvane::updateAvailableText(databaseNewer); },
         u"Доступна новая база данных 16.12.2026"_s, u"Available: new database 16.12.2026"_s},
        {"an older database on the server (question)",
         [] { return corvane::databaseUpdateKind().olderQuestion.text().arg(u"1.12.26"_s, u"16.12.26"_s); },
         u"На сервере более старая версия базы данных (1.12.26), чем в устройстве (16.12.26).\n"
         u"Загрузить её в устройство?"_s,
         u"The server has an older database (1.12.26) than the device (16.12.26).\nWrite it into the device?"_s},
        {"feedback without a contact (box)",
         [] { return corvane::feedback::entryWarning(corvane::feedback::EntryCheck::NoContact); },
         u"Вы не ввели ни номера телефона, ни адреса электронной почты\nПожалуйста, заполните одно из этих полей."_s,
         u"You have entered neither a phone number nor an email address\nPlease fill in one of these fields."_s},
        {"a sound in the history", [sound] { return corvane::historyKindText(sound); }, u"звук «Камера» (3)"_s,
         u"sound “Камера” (3)"_s},
        {"a write confirmed, in the history",
         [] { return corvane::historyOutcomeText(corvane::HistoryEntry::Outcome::Confirmed); }, u"подтверждена"_s,
         u"confirmed"_s},
    };
}

TEST(Texts, EnglishWhereAskedFor)
{
    for (const char *lang : {"en_US.UTF-8", "en_GB.UTF-8", "en"}) {
        // A new scope on each turn, gone at the end of it, so no language carries over into the
        // next.
        LanguageScope scope(LanguageScope::Variables{{"LANG", lang}});
        for (const Message &m : messages()) {
            SCOPED_TRACE(std::string(m.what) + " under LANG=" + lang);
            // make() runs here, while the scope is in force; the expected texts are fixed and do
            // not depend on it.
            EXPECT_EQ(m.make(), m.english);
        }
    }
}

TEST(Texts, RussianUnchangedElsewhere)
{
    // Four ways to Russian: the plain C locale, Russian itself, LANGUAGE outranking an English
    // LANG, and nothing set at all.
    const LanguageScope::Variables environments[] = {
        {{"LANG", "C"}},
        {{"LANG", "ru_RU.UTF-8"}},
        {{"LANGUAGE", "ru"}, {"LANG", "en_US.UTF-8"}},
        {},
    };
    for (const auto &environment : environments) {
        LanguageScope scope(environment);
        for (const Message &m : messages()) {
            // The empty environment has no last entry to name, hence the separate words for it.
            // For the pair of variables the trace shows the second value, "en_US.UTF-8", although
            // LANGUAGE decides.
            SCOPED_TRACE(std::string(m.what) + " under " +
                         (environment.isEmpty() ? std::string("nothing set") : environment.last().second.toStdString()));
            EXPECT_EQ(m.make(), m.russian);
        }
    }
}

// The window answers --help and its notices before it makes its application
// object, in the language of the environment all the same.
TEST(Texts, WindowCommandLineFollowsTheEnvironment)
{
    struct Case
    {
        QString lang;
        QStringList arguments;
        const char *stream; // "out" or "err"
        // Only the beginning is compared, so the rest of the help or notice may change without
        // touching this test.
        QString begins;
    };
    // The cases without arguments ask for the window itself; with no display to open it on, the
    // program must end with its notice.
    const Case cases[] = {
        {u"en_US.UTF-8"_s, {u"--help"_s}, "out", u"Usage: corvane-updater [--help | --version | --trace FILE]\n"_s},
        {u"ru_RU.UTF-8"_s, {u"--help"_s}, "out", u"Использование: corvane-updater [--help | --version | --trace ФАЙЛ]\n"_s},
        {u"C"_s, {u"-h"_s}, "out", u"Использование: corvane-updater"_s},
        {u"en_US.UTF-8"_s, {u"--trace"_s}, "err", u"corvane-updater: --trace needs a file to write the trace into\n"_s},
        {u"C.UTF-8"_s, {u"--trace"_s}, "err", u"corvane-updater: для --trace нужен файл, куда записывать трассировку\n"_s},
        {u"en_GB.UTF-8"_s, {}, "err", u"corvane-updater: no display found"_s},
        {u"ru_RU.UTF-8"_s, {}, "err", u"corvane-updater: дисплей не найден"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.lang + u' ' + c.arguments.join(u' ')).toStdString());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The first three outrank LANG and would decide the language in its place. The others
        // could lead to a real display or another platform plugin, and the cases without arguments
        // would then open a window instead of printing the notice.
        for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(u"LANG"_s, c.lang);
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(CORVANE_BIN_DIR "/corvane-updater"), c.arguments);
        // Stops the whole test on a time-out, since the output of a program that is still running
        // may be incomplete.
        ASSERT_TRUE(program.waitForFinished(30000));
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        const QString err = QString::fromUtf8(program.readAllStandardError());
        // Through QByteArray the characters are compared; two plain char pointers would be
        // compared by address.
        const QString &shown = QByteArray(c.stream) == "out" ? out : err;
        EXPECT_TRUE(shown.startsWith(c.begins)) << shown.toStdString();
        // Both streams are searched, so a Russian line on the stream that `begins` does not look
        // at fails the case too.
        if (c.lang.startsWith(u"en"_s)) {
            EXPECT_FALSE(hasCyrillic(out + err)) << (out + err).toStdString();
        }
    }
}

// corvane-cli installs the catalogues too: the texts it shares with the window
// (here a file of the wrong size for the database) follow the environment.
TEST(Texts, TerminalProgramSharesTheWindowsLanguage)
{
    // Declared first so that it outlives both runs, which reach it through detector.link() as
    // their port.
    corvane::test::SimulatedDetector detector;
    ASSERT_TRUE(detector.ready());
    QTemporaryDir home;
    QFile tiny(home.filePath(u"tiny.bin"_s));
    // One byte is enough to be the wrong size for a database. The assertion also checks that the
    // byte was accepted, as write returns the number of bytes taken.
    ASSERT_TRUE(tiny.open(QIODevice::WriteOnly) && tiny.write("x") == 1);
    // Closing flushes QFile's buffer; before that the other process might find the file empty.
    tiny.close();
    struct Case
    {
        const char *lang;
        QString box;
    };
    // C.UTF-8 asks for no language, which means Russian, while its character set can still carry
    // the Cyrillic text.
    const Case cases[] = {
        {"en_US.UTF-8", u"Error: The database file has the wrong size"_s},
        {"C.UTF-8", u"Ошибка: Неправильный размер файла с базой"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lang);
        // The configuration folder is the temporary one, so the run does not touch the settings of
        // whoever runs the tests.
        const corvane::test::CliRun run = corvane::test::CliRunner()
                                              .set(u"LANG"_s, QString::fromLatin1(c.lang))
                                              .set(u"XDG_CONFIG_HOME"_s, home.path())
                                              .timeout(60000)
                                              .run({u"--port"_s, detector.link(), u"load-db"_s, tiny.fileName()});
        ASSERT_TRUE(run.finished);
        // Exactly 1: the program ended by itself and reported a failure. A run ended by a signal
        // or the time-out would show -1.
        EXPECT_EQ(run.exitCode, 1);
        // The two streams are searched as one, so the test does not depend on which of them
        // carries the box.
        EXPECT_TRUE((run.out + run.err).contains(c.box)) << (run.out + run.err).toStdString();
    }
}

} // namespace
