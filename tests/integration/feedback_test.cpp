// The feedback message end to end: corvane-cli and the window offscreen
// against the detector simulator and the reference update server on loopback.
#include "ServerUpdateRig.h"
#include "SimulatedServer.h"

#include <QAction>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::test;

TEST(FeedbackFromTheTerminal, EntriesAreCheckedBeforeAnythingIsSent)
{
    const Cli cli;
    const QString missing = u"/nonexistent/corvane-detector"_s;
    const QString longMessage = cli.file(u"long.txt"_s, QByteArray(3001, 'a'));
    struct Row
    {
        const char *name;
        QStringList args;
        int exitCode;
        QString err; // part of standard error
    };
    const Row rows[] = {
        {"no name", {u"--phone"_s, u"1"_s, u"--message"_s, u"0123456789"_s}, 2, u"--name"_s},
        {"no message", {u"--name"_s, u"a"_s, u"--phone"_s, u"1"_s}, 2, u"--message"_s},
        {"two messages",
         {u"--name"_s, u"a"_s, u"--phone"_s, u"1"_s, u"--message"_s, u"0123456789"_s, u"--message-file"_s, longMessage},
         2, u"--message"_s},
        {"letters in the phone", {u"--name"_s, u"a"_s, u"--phone"_s, u"+7 900"_s, u"--message"_s, u"0123456789"_s}, 2,
         u"цифры"_s},
        {"phone too long",
         {u"--name"_s, u"a"_s, u"--phone"_s, u"12345678901234567"_s, u"--message"_s, u"0123456789"_s}, 2, u"16"_s},
        {"name too long", {u"--name"_s, QString(65, u'n'), u"--phone"_s, u"1"_s, u"--message"_s, u"0123456789"_s}, 2,
         u"64"_s},
        {"message too long", {u"--name"_s, u"a"_s, u"--phone"_s, u"1"_s, u"--message-file"_s, longMessage}, 2,
         u"3000"_s},
        // A file that cannot be read: the operation cannot be done, as with
        // a missing load-db FILE.
        {"unreadable message file",
         {u"--name"_s, u"a"_s, u"--phone"_s, u"1"_s, u"--message-file"_s, u"/nonexistent/message.txt"_s}, 1,
         u"/nonexistent/message.txt"_s},
        {"no contact", {u"--name"_s, u"a"_s, u"--message"_s, u"0123456789"_s}, 2,
         u"Внимание: Вы не ввели ни номера телефона, ни адреса электронной почты"_s},
        // An address given, but shorter than the window takes: named as such.
        {"e-mail too short", {u"--name"_s, u"a"_s, u"--email"_s, u" a@b.c "_s, u"--message"_s, u"0123456789"_s}, 2,
         u"адрес электронной почты «a@b.c» слишком короткий"_s},
        {"e-mail short once $ is gone", {u"--name"_s, u"a"_s, u"--email"_s, u"a@b.$c"_s, u"--message"_s, u"0123456789"_s},
         2, u"адрес электронной почты «a@b.c» слишком короткий"_s},
        {"9 characters", {u"--name"_s, u"a"_s, u"--phone"_s, u"1"_s, u"--message"_s, u"012345678"_s}, 2,
         u"Внимание: Вы не написали ничего в сообщении."_s},
        // Accepted entries without a detector: no server address, so the
        // send ends at the probe with the connection failure box.
        {"no detector identified", {u"--name"_s, u"a"_s, u"--phone"_s, u"1"_s, u"--message"_s, u"01234567\n9"_s}, 1,
         u"Ошибка: "_s + kProbeBox},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const CliRun run = cli.run(QStringList{u"--port"_s, missing, u"feedback"_s} + row.args);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(row.err)) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(u"Сообщение успешно отправлено"_s));
    }
}

// A click while the watch asks a detector who it is (one still starting up,
// silent for a while) is taken once the asking ends, as during the check on
// connect: not dropped because the port was busy for a moment.
TEST_F(ServerUpdateWindow, FeedbackAskedForDuringTheWatchsIdentificationOpensOnceItEnds)
{
    start({u"--answer-after"_s, u"3"_s}, {}, false);
    ASSERT_FALSE(HasFatalFailure());
    bool duringIdentification = false;
    QTimer::singleShot(20, &form(), [&] {
        duringIdentification = form().isBusy();
        form().findChild<QAction *>(u"mmSend"_s)->trigger();
        EXPECT_FALSE(windows->formSend().isVisible()) << "not in the middle of the exchange";
    });
    form().TimerTimer();
    ASSERT_TRUE(duringIdentification) << "the click came during the identification";
    EXPECT_TRUE(windows->formSend().isVisible());
}

TEST_F(ServerUpdateWindow, FeedbackReachesTheServerAsTyped)
{
    start();
    form().findChild<QAction *>(u"mmSend"_s)->trigger();
    ASSERT_TRUE(windows->formSend().isVisible());
    fillAndSend(windows->formSend(), {u"  Ivan  "_s, u" 79001234567 "_s, u"  iv$an@ex%ample.ru "_s,
                                      u"  a=b;c\nline two  "_s});
    ASSERT_EQ(dialogs->boxes.size(), 1);
    EXPECT_EQ(dialogs->boxes[0].text, u"Ваше сообщение успешно отправлено"_s);
    EXPECT_EQ(dialogs->boxes[0].caption, u"Инфо"_s);
    EXPECT_EQ(form().statusText(), u"Сообщение успешно отправлено"_s);
    const QList<QJsonObject> journal = server->waitForJournal(3);
    ASSERT_EQ(requestKinds(), (QStringList{u"probe"_s, u"v5"_s, u"v4"_s}));
    const QString line = journal.last().value(u"line"_s).toString();
    EXPECT_TRUE(line.endsWith(u";v=4;form_nam=Ivan;form_tel=79001234567;form_ema=ivan@example.ru;"
                              u"form_tex=  a=b;c\r\nline two  "_s))
        << line.toStdString();
    // The window keeps its entries.
    EXPECT_EQ(windows->formSend().findChild<QLineEdit *>(u"leUserName"_s)->text(), u"  Ivan  "_s);
}

TEST(FeedbackWindow, FailuresAndTheGuard)
{
    struct Row
    {
        const char *name;
        QStringList faults;
        bool identify;
        QString box;
        QString status; // after the send
    };
    const Row rows[] = {
        {"error answer", {u"error@v4"_s}, true, kServerDataBox, u"Ошибка при получении данных с сервера"_s},
        {"no detector identified: the box only", {}, false, kProbeBox, u"Устройство не подключено"_s},
        {"probe fails: the box only", {u"status=500@probe"_s}, true, kProbeBox, u"Устройство подключено"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        WindowRig w;
        w.start({}, row.faults, row.identify);
        if (::testing::Test::HasFatalFailure())
            return;
        fillAndSend(w.windows->formSend(), {u"a"_s, u"1"_s, {}, u"0123456789"_s});
        ASSERT_EQ(w.dialogs->boxes.size(), 1) << w.boxTexts().join(u" | "_s).toStdString();
        EXPECT_EQ(w.dialogs->boxes[0].text, row.box);
        EXPECT_EQ(w.form().statusText(), row.status);
        EXPECT_TRUE(w.idle());
    }
}
