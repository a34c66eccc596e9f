// The updates from the server and the feedback message over a scripted HTTP
// transport and a scripted port: the order of the steps, every failure of
// the update tables, what reaches the detector, the guard over the whole run.
#include "AccountOptions.h"
#include "FakeHttpTransport.h"
#include "InfoAnswer.h"
#include "RecordingFrontend.h"

#include "common/CodePage.h"
#include "content/FileFlows.h"
#include "device/DeviceLink.h"
#include "device/FakePortLink.h"
#include "device/PortDiscovery.h"
#include "update/AccountStore.h"
#include "update/Exchange.h"
#include "update/ServerUpdates.h"
#include "update/UpdateProtocol.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using corvane::test::FakeHttpTransport;
using corvane::test::InfoAnswer;
using corvane::test::RecordingFrontend;

namespace {

// Most failures have two texts, one for the message box and one for the status line, which differ
// in line breaks or the final full stop. They are compared exactly, so a change of wording in the
// program has to be made here too.
const QString kProbeBox = u"Не удалось подключиться.\nВозможно отсутствует связь с сервером."_s;
const QString kProbeStatus = u"Не удалось подключиться. Возможно отсутствует связь с сервером"_s;
const QString kServerDataBox = u"Ошибка при получении данных с сервера."_s;
const QString kServerDataStatus = u"Ошибка при получении данных с сервера"_s;
const QString kBadImageBox = u"Получены ошибочные данные с сервера.\nПроверьте информацию о приборе."_s;
const QString kBadImageStatus = u"Получены ошибочные данные с сервера"_s;
const QString kPortStatus = u"Сбой при подключении к устройству"_s;
const QString kDatabaseFailureBox = u"Сбой при загрузке файла с базой в прибор. Проверьте подключение."_s;
const QString kOlderDatabaseStatus = u"На сервере более старая версия базы данных, она не загружена"_s;
const QString kOlderFirmwareStatus = u"На сервере более старая версия прошивки, она не загружена"_s;
const RecordingFrontend::Box kServerDataError{kServerDataBox, u"Внимание"_s, Frontend::Icon::Error};

// Model 3, serial "SERIAL000001", firmware 01.05, board 1.2, and the
// database version from its three numbers.
QByteArray infoAnswer(char d1, char d2, char d3)
{
    // The numbers are day, month and two-digit year: 15, 12, 15 is the version that the server
    // writes as 15122015.
    return InfoAnswer().database(d1, d2, d3).bytes();
}

// Filler whose size is what the tests care about. The bytes run 5, 18, 31 and so on, and since 13
// is odd each stretch of 256 bytes holds every value once, including 0 and 0xFF.
QByteArray image(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + 5) & 0xFF);
    return bytes;
}

// Notes whether the operation guard and the bar were up while the answer of
// each request arrived.
class WatchingFrontend : public RecordingFrontend
{
public:
    // Set by the fixture once the link exists, because the link itself is built with this
    // frontend. While it is unset, httpWork records the guard as down.
    std::function<bool()> operationRunning;
    QList<bool> busyDuringWork;
    QList<bool> guardedDuringWork;
    QStringList questions;
    // Takes one sample of the bar and one of the guard at each progress report, so both lists have
    // the same length and order as the reports.
    void httpWork(qint64, qint64) override
    {
        busyDuringWork.append(busy);
        guardedDuringWork.append(operationRunning && operationRunning());
    }
    // Keeps the caption with the text, so a test can count the questions and check their wording;
    // the answer is whatever answerYes was set to beforehand.
    bool askYesNo(const QString &text, const QString &caption) override
    {
        questions.append(caption + u": "_s + text);
        return answerYes;
    }
};

// Joins a link over a scripted port, an exchange over scripted HTTP replies and an account store
// in a temporary directory. A test identifies the detector, queues replies in the order in which
// the requests will come, runs the update, and then reads what was written to the port, posted and
// shown.
class ServerUpdateTest : public ::testing::Test
{
protected:
    // Stores the account that the expected request lines name as "log" and "pw". EXPECT_TRUE is
    // used because the ASSERT macros return from the function, which a constructor does not allow.
    ServerUpdateTest()
        : port(new FakeSerialTransport)
        , link(frontend, port, u"http://updates.test"_s)
        , exchange(frontend, std::make_unique<FakeHttpTransport>(http))
        , store(storeOptions())
    {
        frontend.operationRunning = [this] { return link.operationRunning(); };
        QString error;
        EXPECT_TRUE(store.WriteCredentials("log", "pw", error)) << error.toStdString();
    }

    // Called from the initializer list, so it may use only members declared before store; here
    // that is dir. Later calls give the same paths, which lets a test find the key file.
    AccountStore::Options storeOptions() const
    {
        return test::accountStoreOptions(dir.path());
    }

    // Identifies the detector as the watch would, with this database version.
    void identify(char d1 = 15, char d2 = 12, char d3 = 15)
    {
        // A failed ASSERT ends only this helper, not the test that called it, so the checks after
        // it still run and may fail as a consequence.
        ASSERT_TRUE(link.FindDevicePort());
        port->answerEveryInfo(infoAnswer(d1, d2, d3)); // the same detector all along
        ASSERT_TRUE(link.IdentifyDevice());
        // Drops what the identification itself showed, so that first() and isEmpty() in the tests
        // speak only of the operation under test.
        frontend.statuses.clear();
        frontend.boxes.clear();
    }

    // Data packets of a kind written since frame `from`, and the last closing packet.
    int dataPackets(char kind, int from) const
    {
        // A frame's first byte is its kind, and FF FF FF in the next three marks the closing
        // packet, which is not counted. The image travels in pieces of 60 bytes: 16384 bytes make
        // 273 full pieces and one of 4, so 274 packets, and 20000 bytes make 334.
        int count = 0;
        for (const QByteArray &frame : port->frames().mid(from))
            count += frame[0] == kind && frame.mid(1, 3) != QByteArray::fromHex("ffffff");
        return count;
    }
    QByteArray closingPacket(char kind) const
    {
        // Searches from the end, because the port keeps the frames of the earlier rows too. The
        // result is empty if no closing packet of this kind was written.
        const QList<QByteArray> frames = port->frames();
        for (auto it = frames.rbegin(); it != frames.rend(); ++it)
            if ((*it)[0] == kind && it->mid(1, 3) == QByteArray::fromHex("ffffff"))
                return *it;
        return {};
    }
    QList<QByteArray> postedLines() const
    {
        // The probe is not a POST and so is left out: item 0 is the check, or the feedback
        // message, and item 1 is the download.
        QList<QByteArray> lines;
        for (const auto &request : http.requests)
            if (request.method == u"POST"_s)
                lines.append(request.body);
        return lines;
    }

    // The order of these members matters, as they are built from top to bottom: link takes
    // frontend and port, exchange takes frontend and http, and store needs the directory. The port
    // pointer is kept beside the link so that tests can script faults and read the frames.
    QTemporaryDir dir;
    WatchingFrontend frontend;
    FakeSerialTransport *port;
    FakePortLink link;
    FakeHttpTransport::Shared http;
    Exchange exchange;
    AccountStore store;
};

} // namespace

// Each row plays one database update up to the point where it ends. An update makes up to three
// requests, namely probe, check and download, and the row says how each is answered and what the
// port does. The loop then compares the outcome, the texts, the requests and the number of packets
// that reached the detector.
TEST_F(ServerUpdateTest, DatabaseUpdateTable)
{
    struct Row
    {
        const char *name;
        char d1, d2, d3;             // the detector's database version
        bool probeAnswers;
        QByteArray checkAnswer;
        qsizetype imageSize;         // -1: the download fails with an error status
        // Runs after the identification and just before the update, so that the fault hits the
        // update alone. An empty function leaves the port as it is.
        std::function<void(FakeSerialTransport &)> portFault;
        UpdateOutcome outcome;
        // No value means that no box at all may appear; otherwise the first box shown must be this
        // one.
        std::optional<RecordingFrontend::Box> box;
        // Looked for anywhere among the statuses, despite its name; an empty text skips that
        // check.
        QString lastStatus;
        int packets;
    };
    // The error word is looked for before the version, so "Error:15122015" fails although it holds
    // the detector's own version. "1112016" reads as 1.11 or 11.1.2016: against 5.6.2016 one
    // reading is older and it is passed over, against 5.1.2016 both are newer and it is loaded. In
    // the unplugged row 100 more writes succeed, the identity check and 99 data packets.
    const Row rows[] = {
        {"probe fails", 15, 12, 15, false, {}, 0, {}, UpdateOutcome::Failed,
         RecordingFrontend::Box{kProbeBox, u"Ошибка"_s, Frontend::Icon::Error}, kProbeStatus, 0},
        {"error", 15, 12, 15, true, "error", 0, {}, UpdateOutcome::Failed,
         RecordingFrontend::Box{kServerDataBox, u"Внимание"_s, Frontend::Icon::Error}, kServerDataStatus, 0},
        {"Error with the current version", 15, 12, 15, true, "Error:15122015", 0, {}, UpdateOutcome::Failed,
         RecordingFrontend::Box{kServerDataBox, u"Внимание"_s, Frontend::Icon::Error}, kServerDataStatus, 0},
        {"ERROR", 15, 12, 15, true, "NO_MODEL_ERROR;x", 0, {}, UpdateOutcome::Failed,
         RecordingFrontend::Box{kServerDataBox, u"Внимание"_s, Frontend::Icon::Error}, kServerDataStatus, 0},
        {"current", 15, 12, 15, true, "15122015", 0, {}, UpdateOutcome::Current,
         RecordingFrontend::Box{u"В устройстве загружена актуальная версия базы данных."_s, u"Внимание"_s,
                                Frontend::Icon::Warning},
         u"Загружена актуальная версия базы данных"_s, 0},
        {"5122015 against 15122015 is downloaded", 5, 12, 15, true, "15122015", 20000,
         [](FakeSerialTransport &p) { p.answerEveryInfoAfterImage(infoAnswer(15, 12, 15)); },
         UpdateOutcome::Updated, std::nullopt, u"Файл с базой данных успешно загружен"_s, 334},
        {"16383 bytes refused", 15, 12, 15, true, "15122016", 16383, {}, UpdateOutcome::Failed,
         RecordingFrontend::Box{kBadImageBox, u"Внимание"_s, Frontend::Icon::Warning}, kBadImageStatus, 0},
        {"16384 bytes sent", 15, 12, 15, true, "15122016", 16384,
         [](FakeSerialTransport &p) { p.answerEveryInfoAfterImage(infoAnswer(15, 12, 16)); },
         UpdateOutcome::Updated, std::nullopt, u"Файл с базой данных успешно загружен"_s, 274},
        // Written is not taken: the detector must report what it was sent.
        {"keeps its old version", 15, 12, 15, true, "15122016", 20000, {}, UpdateOutcome::NotConfirmed,
         RecordingFrontend::Box{databaseFileKind().notConfirmedText, u"Ошибка"_s, Frontend::Icon::Error},
         databaseFileKind().notConfirmedStatus, 334},
        {"reports another version than the check named", 15, 12, 15, true, "15122016", 20000,
         [](FakeSerialTransport &p) { p.answerEveryInfoAfterImage(infoAnswer(15, 12, 17)); },
         UpdateOutcome::NotConfirmed,
         RecordingFrontend::Box{databaseFileKind().notConfirmedText, u"Ошибка"_s, Frontend::Icon::Error},
         databaseFileKind().notConfirmedStatus, 334},
        {"silent after the image", 15, 12, 15, true, "15122016", 20000,
         [](FakeSerialTransport &p) { p.answerEveryInfoAfterImage({}); }, UpdateOutcome::NotConfirmed,
         RecordingFrontend::Box{databaseFileKind().notConfirmedText, u"Ошибка"_s, Frontend::Icon::Error},
         databaseFileKind().notConfirmedStatus, 334},
        {"the output queue does not empty", 15, 12, 15, true, "15122016", 20000,
         [](FakeSerialTransport &p) { p.setOutputQueue(FakeSerialTransport::OutputQueue::Stuck); },
         UpdateOutcome::Failed, RecordingFrontend::Box{kDatabaseFailureBox, u"Ошибка"_s, Frontend::Icon::Error},
         u"Ошибка при загрузке файла с базой данных"_s, 334},
        {"past the cap", 15, 12, 15, true, "15122016", 3932101, {}, UpdateOutcome::Failed,
         RecordingFrontend::Box{kBadImageBox, u"Внимание"_s, Frontend::Icon::Warning}, kBadImageStatus, 0},
        {"port cannot be re-opened", 15, 12, 15, true, "15122016", 20000,
         [](FakeSerialTransport &p) { p.setOpenFails(true); }, UpdateOutcome::Failed,
         RecordingFrontend::Box{u"Невозможно подключиться к COM порту."_s, u"Ошибка"_s, Frontend::Icon::Error},
         kPortStatus, 0},
        {"unplugged during the transfer", 15, 12, 15, true, "15122016", 20000,
         [](FakeSerialTransport &p) { p.failWritesFrom(p.writeAttempts() + 1 + 100); } /* after the identity check */, UpdateOutcome::Failed,
         RecordingFrontend::Box{kDatabaseFailureBox, u"Ошибка"_s, Frontend::Icon::Error},
         u"Ошибка при загрузке файла с базой данных"_s, 99},
        {"error status on the download", 15, 12, 15, true, "15122016", -1, {}, UpdateOutcome::Aborted,
         std::nullopt, {}, 0},
        // An older database is passed over unasked; junk is an error answer.
        {"older", 15, 12, 15, true, "01012010", 20000, {}, UpdateOutcome::Older, std::nullopt,
         kOlderDatabaseStatus, 0},
        {"digits that may be older", 5, 6, 16, true, "1112016", 20000, {}, UpdateOutcome::Older, std::nullopt,
         kOlderDatabaseStatus, 0},
        {"digits newer either way", 5, 1, 16, true, "1112016", 20000,
         [](FakeSerialTransport &p) { p.answerEveryInfoAfterImage(infoAnswer(1, 11, 16)); }, UpdateOutcome::Updated,
         std::nullopt, u"Файл с базой данных успешно загружен"_s, 334},
        {"an empty item", 15, 12, 15, true, ";x", 20000, {}, UpdateOutcome::Failed, kServerDataError,
         kServerDataStatus, 0},
        {"day 0", 15, 12, 15, true, "00122016", 20000, {}, UpdateOutcome::Failed, kServerDataError,
         kServerDataStatus, 0},
        {"month 13", 15, 12, 15, true, "15132016", 20000, {}, UpdateOutcome::Failed, kServerDataError,
         kServerDataStatus, 0},
        {"not a date", 15, 12, 15, true, "16000000", 20000, {}, UpdateOutcome::Failed, kServerDataError,
         kServerDataStatus, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Every row identifies the detector again, since a row that ends as Updated leaves it
        // reporting another version.
        identify(row.d1, row.d2, row.d3);
        http.requests.clear();
        // A row that ends early leaves replies in the queue; without this the next row's probe
        // would be answered with them.
        http.replies.clear();
        // With nothing queued the first request gets no answer, which is how the row with the
        // failing probe is played.
        if (row.probeAnswers) {
            http.replies.enqueue(FakeHttpTransport::text("<html></html>"));
            http.replies.enqueue(FakeHttpTransport::text(row.checkAnswer));
            http.replies.enqueue(row.imageSize < 0 ? FakeHttpTransport::failure(u"Internal Server Error"_s, 500)
                                                   : FakeHttpTransport::text(image(row.imageSize)));
        }
        if (row.portFault)
            row.portFault(*port);
        // The port keeps counting through the whole test, so each row remembers where it began and
        // looks only at what came after.
        const int opensBefore = port->openCount();
        const int framesBefore = port->framesWritten();
        const DeviceIdentity identity = link.identity(); // the requests'; an update changes it
        frontend.errorReports.clear();

        // No step is passed, so an older version on the server is skipped without a question, as
        // the "older" rows expect.
        const UpdateOutcome outcome = updateFromServer(link, exchange, store, databaseUpdateKind());
        // Takes the scripted faults back, or the next row could not identify its detector.
        port->setOpenFails(false);
        port->failWritesFrom(0);
        port->setOutputQueue(FakeSerialTransport::OutputQueue::Drains);

        EXPECT_EQ(outcome, row.outcome);
        EXPECT_FALSE(frontend.busy) << "the bar is down afterwards";
        EXPECT_FALSE(link.operationRunning());
        if (row.box) {
            ASSERT_FALSE(frontend.boxes.isEmpty());
            EXPECT_EQ(frontend.boxes.first(), *row.box);
        } else {
            EXPECT_TRUE(frontend.boxes.isEmpty());
        }
        ASSERT_FALSE(frontend.statuses.isEmpty());
        EXPECT_EQ(frontend.statuses.first(), u"Загрузка файла с базой данных с сервера"_s);
        if (!row.lastStatus.isEmpty()) {
            EXPECT_TRUE(frontend.statuses.contains(row.lastStatus));
        }
        // Success must not be announced on the strength of the writing alone: the NotConfirmed
        // rows send all 334 packets and still must not show this text.
        if (row.outcome != UpdateOutcome::Updated) {
            EXPECT_FALSE(frontend.statuses.contains(u"Файл с базой данных успешно загружен"_s));
        }
        EXPECT_EQ(dataPackets('G', framesBefore), row.packets);
        // An error status from the server goes to the error report and not into a box, and the
        // port is not opened again for it.
        if (row.outcome == UpdateOutcome::Aborted) {
            EXPECT_EQ(frontend.errorReports.size(), 1);
            EXPECT_EQ(port->openCount(), opensBefore) << "nothing sent, no identification after an error";
        }
        // Bytes 4 to 7 of the closing packet carry the image size, high byte first: 16384 is
        // 0x4000, so they read 00 00 40 00.
        if (row.packets == 274) {
            EXPECT_EQ(closingPacket('G').mid(4, 4), QByteArray::fromHex("00004000"));
        }
        // The check carries no board version; the download the same pairs.
        const QList<QByteArray> lines = postedLines();
        // How many lines were posted depends on where the row ended, so each is checked only if it
        // was sent. The identity copied before the update is used, since the link's own may have
        // changed by now.
        if (lines.size() >= 1) {
            EXPECT_EQ(lines[0], formBody(databaseCheckLine(identity, "log", "pw")));
        }
        if (lines.size() >= 2) {
            EXPECT_EQ(lines[1], formBody(databaseDownloadLine(identity, "log", "pw")));
        }
    }
}

// The same course as the database table with firmware answers. The detector reports 01.05 at the
// start of each row and the port has no faults, so the rows differ in the check answer and the
// image size.
TEST_F(ServerUpdateTest, FirmwareUpdateTable)
{
    struct Row
    {
        const char *name;
        QByteArray checkAnswer;
        qsizetype imageSize;
        UpdateOutcome outcome;
        std::optional<RecordingFrontend::Box> box;
        QString lastStatus;
        int packets;
    };
    // The version is item 1 of the answer and must have the form of 01.05, five characters with
    // digits around the dot. Blanks separate items too, so "x 01.050" has the six-character item
    // "01.050" and is refused. "x;;01.06" has an empty item 1, and the version after it is not
    // used instead. An answer with a single item aborts the update, with an error report and no
    // box.
    const Row rows[] = {
        {"current", "x;01.05", 0, UpdateOutcome::Current,
         RecordingFrontend::Box{u"В устройстве загружена актуальная версия прошивки."_s, u"Внимание"_s,
                                Frontend::Icon::Warning},
         u"Загружена актуальная версия прошивки"_s, 0},
        {"item 1 too short", "x;1.5", 0, UpdateOutcome::Failed,
         RecordingFrontend::Box{kServerDataBox, u"Внимание"_s, Frontend::Icon::Error}, kServerDataStatus, 0},
        {"item 1 too long", "x 01.050", 0, UpdateOutcome::Failed,
         RecordingFrontend::Box{kServerDataBox, u"Внимание"_s, Frontend::Icon::Error}, kServerDataStatus, 0},
        {"item 0 is not looked at", "error;02.00", 16384, UpdateOutcome::Updated, std::nullopt,
         u"Файл прошивки успешно загружен"_s, 274},
        {"keeps its old firmware", "x;02.00", 16384, UpdateOutcome::NotConfirmed,
         RecordingFrontend::Box{firmwareFileKind().notConfirmedText, u"Ошибка"_s, Frontend::Icon::Error},
         firmwareFileKind().notConfirmedStatus, 274},
        {"a single item", "error", 0, UpdateOutcome::Aborted, std::nullopt, {}, 0},
        {"16383 bytes refused", "x;02.00", 16383, UpdateOutcome::Failed,
         RecordingFrontend::Box{kBadImageBox, u"Внимание"_s, Frontend::Icon::Warning}, kBadImageStatus, 0},
        // An older firmware is passed over unasked; junk is an error answer.
        {"older", "x;01.04", 16384, UpdateOutcome::Older, std::nullopt, kOlderFirmwareStatus, 0},
        {"00.00", "x;00.00", 16384, UpdateOutcome::Failed, kServerDataError, kServerDataStatus, 0},
        {"error;error", "error;error", 16384, UpdateOutcome::Failed, kServerDataError, kServerDataStatus, 0},
        {"an empty item 1", "x;;01.06", 16384, UpdateOutcome::Failed, kServerDataError, kServerDataStatus, 0},
        {"letters", "x;01.0a", 16384, UpdateOutcome::Failed, kServerDataError, kServerDataStatus, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        identify();
        http.requests.clear();
        http.replies.clear();
        // All three replies are queued for every row, even where the check ends it; the reply left
        // over is cleared by the next row.
        http.replies.enqueue(FakeHttpTransport::text("<html></html>"));
        http.replies.enqueue(FakeHttpTransport::text(row.checkAnswer));
        http.replies.enqueue(FakeHttpTransport::text(image(row.imageSize)));
        frontend.errorReports.clear();
        frontend.busyDuringWork.clear();
        frontend.guardedDuringWork.clear();
        const int framesBefore = port->framesWritten();
        const DeviceIdentity identity = link.identity(); // the requests'; an update changes it
        // What the detector reports once it took an image: the version sent.
        if (row.outcome == UpdateOutcome::Updated)
            port->answerEveryInfoAfterImage(InfoAnswer().firmware(row.checkAnswer.right(5).remove(2, 1)).bytes());

        // The Updated row has told the port what to report afterwards: right(5) takes "02.00" from
        // "error;02.00", and remove(2, 1) drops the dot to leave the "0200" the detector holds.
        // The row that keeps its old firmware sets nothing, so 01.05 comes back and the update is
        // not confirmed.
        EXPECT_EQ(updateFromServer(link, exchange, store, firmwareUpdateKind()), row.outcome);

        EXPECT_FALSE(frontend.busy);
        if (row.box) {
            ASSERT_FALSE(frontend.boxes.isEmpty());
            EXPECT_EQ(frontend.boxes.first(), *row.box);
        } else {
            EXPECT_TRUE(frontend.boxes.isEmpty());
        }
        EXPECT_EQ(frontend.statuses.first(), u"Загрузка файла с прошивкой"_s);
        if (!row.lastStatus.isEmpty()) {
            EXPECT_TRUE(frontend.statuses.contains(row.lastStatus));
        }
        EXPECT_EQ(frontend.errorReports.size(), row.outcome == UpdateOutcome::Aborted ? 1 : 0);
        EXPECT_EQ(dataPackets('P', framesBefore), row.packets);
        // Closing packets have FF in byte 1 and are passed over; in the data packets of an image
        // this small that byte is zero.
        for (const QByteArray &frame : port->frames().mid(framesBefore))
            if (frame[0] == 'P' && frame[1] != char(0xFF)) {
                EXPECT_EQ(frame[1], '\0');
            }

        const QList<QByteArray> lines = postedLines();
        // The probe is answered in every row here, so the check must have been posted, whatever
        // came of it.
        ASSERT_GE(lines.size(), 1);
        EXPECT_EQ(lines[0], formBody(firmwareCheckLine(identity, "log", "pw")));
        EXPECT_TRUE(fromCp1251(lines[0]).contains(u"plata"_s));
        // Only the check names the board. The line is posted escaped, so the closing v=2 of the
        // download appears as v%3D2.
        if (lines.size() >= 2) {
            EXPECT_EQ(lines[1], formBody(firmwareDownloadLine(identity, "log", "pw")));
            EXPECT_FALSE(lines[1].contains("plata"));
            EXPECT_TRUE(lines[1].endsWith("v%3D2"));
        }
        // The guard covers every request; the bar is up for the download.
        EXPECT_FALSE(frontend.guardedDuringWork.contains(false));
        // With nine samples or more the last one is taken to be from the download, when the bar
        // must be up. Fewer samples can mean that the row ended at the check.
        if (frontend.busyDuringWork.size() >= 3 * 3) {
            EXPECT_TRUE(frontend.busyDuringWork.last()) << "bar shown during the firmware download";
        }
        EXPECT_FALSE(frontend.busyDuringWork.isEmpty() || frontend.busyDuringWork.first())
            << "no bar during the probe";
    }
}

TEST_F(ServerUpdateTest, FeedbackTable)
{
    // The text holds = and ; and a line break on purpose: they must arrive as part of the message,
    // escaped by formBody, and not split the line into further pairs.
    const QByteArray body = "form_nam=a;form_tel=1;form_ema=;form_tex=x=y;z\r\n";
    const RecordingFrontend::Box sentBox{u"Ваше сообщение успешно отправлено"_s, u"Инфо"_s, Frontend::Icon::Warning};
    struct Row
    {
        const char *name;
        bool probeAnswers;
        HttpReply answer;
        bool sent;
        std::optional<RecordingFrontend::Box> box;
        QString status;
        int errorReports;
    };
    // A failed probe shows its box but no status, unlike in the updates. An empty answer counts as
    // sent; only the error word in the answer or an error status makes the sending fail.
    const Row rows[] = {
        {"probe fails: the box only", false, {}, false,
         RecordingFrontend::Box{kProbeBox, u"Ошибка"_s, Frontend::Icon::Error}, {}, 0},
        {"any answer", true, FakeHttpTransport::text("ok"), true, sentBox, u"Сообщение успешно отправлено"_s, 0},
        {"empty answer", true, FakeHttpTransport::text(""), true, sentBox, u"Сообщение успешно отправлено"_s, 0},
        {"error answer", true, FakeHttpTransport::text("Error: not stored"), false,
         RecordingFrontend::Box{kServerDataBox, u"Внимание"_s, Frontend::Icon::Error}, kServerDataStatus, 0},
        {"error status", true, FakeHttpTransport::failure(u"Internal Server Error"_s, 500), false, std::nullopt, {},
         1},
    };
    // Once is enough, because a feedback message writes no image and so leaves the detector's
    // version alone. The rows therefore clear the frontend's lists themselves.
    identify();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        http.requests.clear();
        http.replies.clear();
        frontend.statuses.clear();
        frontend.boxes.clear();
        frontend.errorReports.clear();
        if (row.probeAnswers) {
            http.replies.enqueue(FakeHttpTransport::text("<html></html>"));
            http.replies.enqueue(row.answer);
        }

        EXPECT_EQ(SendFeedback(link, exchange, store, body), row.sent);

        EXPECT_FALSE(link.operationRunning());
        if (row.box) {
            ASSERT_EQ(frontend.boxes.size(), 1);
            EXPECT_EQ(frontend.boxes.first(), *row.box);
        } else {
            EXPECT_TRUE(frontend.boxes.isEmpty());
        }
        // The list is compared whole, so a second status, or one in a row that expects none, fails
        // the test.
        if (row.status.isEmpty()) {
            EXPECT_TRUE(frontend.statuses.isEmpty());
        }
        else
            EXPECT_EQ(frontend.statuses, QStringList{row.status});
        EXPECT_EQ(frontend.errorReports.size(), row.errorReports);
        if (row.probeAnswers) {
            const QList<QByteArray> lines = postedLines();
            ASSERT_EQ(lines.size(), 1);
            EXPECT_EQ(lines[0], formBody(feedbackLine("log", "pw", body)));
        }
    }
}

// An older version on the server: passed over, asked about (default No) or
// written, as the caller says; the step tells which version it downloaded.
TEST_F(ServerUpdateTest, OlderVersionAsTheCallerSays)
{
    // older and yes go in, and the rest is what must come out. The answer may count only under
    // Ask, so the Skip row has yes set and the Write rows have it unset; were it read there, their
    // outcomes would change.
    struct Row
    {
        const char *name;
        const ServerUpdateKind &kind;
        QByteArray checkAnswer;
        OlderVersion older;
        bool yes;
        UpdateOutcome outcome;
        int questions;
        QString status; // among the statuses shown
        QString version; // what the step says it downloaded
        QByteArray after; // the detector's answer once it has the image
    };
    // What the detector says after taking the image must match the version in the check answer, or
    // the row would end as NotConfirmed: 1, 1, 10 stands for "01012010" and "0104" for "01.04".
    const QByteArray olderDatabase = InfoAnswer().database(1, 1, 10).bytes();
    const QByteArray olderFirmware = InfoAnswer().database(15, 12, 15).firmware("0104").bytes();
    const QByteArray newerFirmware = InfoAnswer().database(15, 12, 15).firmware("0107").bytes();
    const Row rows[] = {
        {"database passed over", databaseUpdateKind(), "01012010", OlderVersion::Skip, true, UpdateOutcome::Older, 0,
         kOlderDatabaseStatus, {}, {}},
        {"database: No", databaseUpdateKind(), "01012010", OlderVersion::Ask, false, UpdateOutcome::Older, 1,
         kOlderDatabaseStatus, {}, {}},
        {"database: Yes", databaseUpdateKind(), "01012010", OlderVersion::Ask, true, UpdateOutcome::Updated, 1,
         u"Файл с базой данных успешно загружен"_s, u"01.01.2010"_s, olderDatabase},
        {"database written", databaseUpdateKind(), "01012010", OlderVersion::Write, false, UpdateOutcome::Updated, 0,
         u"Файл с базой данных успешно загружен"_s, u"01.01.2010"_s, olderDatabase},
        {"firmware: No", firmwareUpdateKind(), "x;01.04", OlderVersion::Ask, false, UpdateOutcome::Older, 1,
         kOlderFirmwareStatus, {}, {}},
        {"firmware written", firmwareUpdateKind(), "x;01.04", OlderVersion::Write, false, UpdateOutcome::Updated, 0,
         u"Файл прошивки успешно загружен"_s, u"01.04"_s, olderFirmware},
        // Not asked when the server's is newer; the step names its own check's version.
        {"newer: no question", firmwareUpdateKind(), "x;01.07", OlderVersion::Ask, false, UpdateOutcome::Updated, 0,
         u"Файл прошивки успешно загружен"_s, u"01.07"_s, newerFirmware},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        identify();
        http.requests.clear();
        http.replies.clear();
        http.replies.enqueue(FakeHttpTransport::text("<html></html>"));
        http.replies.enqueue(FakeHttpTransport::text(row.checkAnswer));
        http.replies.enqueue(FakeHttpTransport::text(image(16384)));
        frontend.questions.clear();
        // Set in every row, as the frontend keeps the answer from the row before.
        frontend.answerYes = row.yes;
        if (!row.after.isEmpty())
            port->answerEveryInfoAfterImage(row.after);
        const int framesBefore = port->framesWritten();

        // The step works in both directions: it carries the caller's choice in, and the version
        // that was downloaded comes back in it. A new one for each row keeps an earlier version
        // from showing through.
        UpdateStep step;
        step.older = row.older;
        EXPECT_EQ(updateFromServer(link, exchange, store, row.kind, step), row.outcome);

        const bool written = row.outcome == UpdateOutcome::Updated;
        EXPECT_EQ(dataPackets(row.kind.firmware ? 'P' : 'G', framesBefore), written ? 274 : 0);
        // Two lines are the check and the download. A version that is passed over or declined
        // costs the check alone, so the question has to come before the download.
        EXPECT_EQ(postedLines().size(), written ? 2 : 1) << "nothing downloaded unless written";
        EXPECT_EQ(frontend.questions.size(), row.questions);
        // The question must name both versions, the server's first, in their readable form: the
        // posted "01012010" is shown as 01.01.2010.
        if (row.questions > 0) {
            const QString shown = row.kind.firmware ? u"(01.04), чем в устройстве (01.05)"_s
                                                    : u"(01.01.2010), чем в устройстве (15.12.2015)"_s;
            EXPECT_TRUE(frontend.questions[0].startsWith(u"Внимание: На сервере более старая версия"_s))
                << frontend.questions[0].toStdString();
            EXPECT_TRUE(frontend.questions[0].contains(shown)) << frontend.questions[0].toStdString();
        }
        EXPECT_TRUE(frontend.boxes.isEmpty());
        EXPECT_TRUE(frontend.statuses.contains(row.status)) << frontend.statuses.join(u" | "_s).toStdString();
        // Both stay empty when nothing was downloaded, so a caller can tell from the step whether
        // there is a version to name.
        EXPECT_EQ(step.shownVersion, row.version);
        EXPECT_EQ(step.version.isEmpty(), row.version.isEmpty());
    }
}

// Zero bytes where the detector keeps its firmware version give an empty
// version: the check must not take it for the current one, or that detector
// would never be updated.
TEST_F(ServerUpdateTest, BlankFirmwareVersionGetsTheServersFirmware)
{
    // Hands the answer with four zero bytes straight to the link, without going through
    // identify(), whose detector has a firmware version.
    ASSERT_TRUE(link.detectorIdentified(InfoAnswer().firmware(QByteArray(4, '\0')).bytes()));
    // The rest of the test means something only if the zero bytes really gave an empty version, so
    // it stops here otherwise.
    ASSERT_TRUE(link.identity().FirmwareVersion.isEmpty());
    http.replies.enqueue(FakeHttpTransport::text("<html></html>"));
    http.replies.enqueue(FakeHttpTransport::text("x;01.05"));
    http.replies.enqueue(FakeHttpTransport::text(image(16384)));
    port->answerEveryInfoAfterImage(InfoAnswer().bytes()); // 01.05 from now on
    const int framesBefore = port->framesWritten();

    EXPECT_EQ(updateFromServer(link, exchange, store, firmwareUpdateKind()), UpdateOutcome::Updated);
    EXPECT_EQ(dataPackets('P', framesBefore), 274);
    EXPECT_EQ(postedLines().size(), 2);
}

// The stored password cannot be unsealed (its key file is gone): the update
// ends after the probe, before any request carries a password, with why and
// how to get a new pair.
TEST_F(ServerUpdateTest, AccountThatCannotBeUnsealedIsNeverSent)
{
    // The constructor has already stored the account, which made the key file; the removal
    // succeeding proves that the key was there. The same store object is used afterwards, so it
    // must not go on with a key remembered from the writing.
    ASSERT_TRUE(QFile::remove(storeOptions().keys.keyFilePath));
    identify();
    // Just the probe is answered. The account is read after it, and no further request should
    // follow.
    http.replies.enqueue(FakeHttpTransport::text("<html></html>"));

    EXPECT_EQ(updateFromServer(link, exchange, store, databaseUpdateKind()), UpdateOutcome::Aborted);
    EXPECT_TRUE(postedLines().isEmpty()) << "nothing but the probe went out";
    ASSERT_EQ(frontend.errorReports.size(), 1);
    // Only the beginning and the end of the report are fixed; the cause stands between them in
    // brackets and may vary.
    EXPECT_TRUE(frontend.errorReports[0].startsWith(u"Не удалось расшифровать сохранённый пароль ("_s))
        << frontend.errorReports[0].toStdString();
    EXPECT_TRUE(frontend.errorReports[0].endsWith(u"«Действия → Сбросить логин и пароль»."_s));
}

TEST(ServerVersionShown, AsADateWhereItReadsAsOneAndNeverWithControlCharacters)
{
    struct Row
    {
        QByteArray version;
        bool firmware;
        QString shown;
    };
    // Digits become a date only when one reading is possible: "1632026" can only be 16.3, as there
    // is no month 63, while day 0 in "00122015" leaves the text as it came. Control characters at
    // the ends are trimmed, and each one inside becomes a single ?, so the rest of an escape
    // sequence stays visible as harmless text.
    const Row rows[] = {
        {"16122026", false, u"16.12.2026"_s},
        {"1632026", false, u"16.3.2026"_s},
        {"1112026", false, u"1112026"_s}, // 1.11 or 11.1: shown as it came
        {"01012010", false, u"01.01.2010"_s},
        {"1012010", false, u"10.1.2010"_s}, // 1.01 is no form the detector or the server writes
        {"16.12.2026", false, u"16.12.2026"_s},
        {"00122015", false, u"00122015"_s},
        {"01.07", false, u"01.07"_s},
        {" 01.07\r\n", true, u"01.07"_s},
        // What a server could use to steer a terminal or hide part of the
        // status line on a second line.
        {"16\x1b[2J12\n2026", false, u"16?[2J12?2026"_s},
        {QByteArray("01\0.07", 6), true, u"01?.07"_s},
        {"0\x1b]0;x\x07.9", true, u"0?]0;x?.9"_s},
    };
    for (const Row &row : rows)
        EXPECT_EQ(displayServerVersion(row.version, row.firmware), row.shown) << row.version.toStdString();
}
