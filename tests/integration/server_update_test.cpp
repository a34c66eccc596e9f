// The updates from the server and the feedback message end to end: the
// window offscreen and corvane-cli against the detector simulator and the
// reference update server on loopback.
#include "SimulatedDetector.h"
#include "TestUtil.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace corvane;
using namespace corvane::test;

namespace {

const QString kProbeBox = u"Не удалось подключиться.\nВозможно отсутствует связь с сервером."_s;

struct CliRun
{
    int exitCode;
    QString out;
    QString err;
};

// corvane-cli with its own configuration folders, so that no account or
// setting of the user running the tests is read or written.
class Cli
{
public:
    CliRun run(const QStringList &args) const
    {
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_CONFIG_HOME"_s, m_home.filePath(u"config"_s));
        env.insert(u"XDG_DATA_HOME"_s, m_home.filePath(u"data"_s));
        env.insert(u"HOME"_s, m_home.path());
        env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        env.remove(u"CORVANE_PORT"_s);
        env.remove(u"CORVANE_SERVER"_s);
        cli.setProcessEnvironment(env);
        cli.start(binPath("corvane-cli"), args);
        cli.waitForFinished(120000);
        return {cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1,
                QString::fromLocal8Bit(cli.readAllStandardOutput()),
                QString::fromLocal8Bit(cli.readAllStandardError())};
    }
    QString file(const QString &name, const QByteArray &content) const
    {
        const QString path = m_home.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }

private:
    QTemporaryDir m_home;
};

} // namespace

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
         u"digits"_s},
        {"phone too long",
         {u"--name"_s, u"a"_s, u"--phone"_s, u"12345678901234567"_s, u"--message"_s, u"0123456789"_s}, 2, u"16"_s},
        {"name too long", {u"--name"_s, QString(65, u'n'), u"--phone"_s, u"1"_s, u"--message"_s, u"0123456789"_s}, 2,
         u"64"_s},
        {"message too long", {u"--name"_s, u"a"_s, u"--phone"_s, u"1"_s, u"--message-file"_s, longMessage}, 2,
         u"3000"_s},
        {"unreadable message file",
         {u"--name"_s, u"a"_s, u"--phone"_s, u"1"_s, u"--message-file"_s, u"/nonexistent/message.txt"_s}, 2,
         u"/nonexistent/message.txt"_s},
        {"no contact", {u"--name"_s, u"a"_s, u"--email"_s, u" a@b.c "_s, u"--message"_s, u"0123456789"_s}, 2,
         u"Внимание: Вы не ввели ни номера телефона, ни адреса электронной почты"_s},
        {"e-mail short once $ is gone", {u"--name"_s, u"a"_s, u"--email"_s, u"a@b.$c"_s, u"--message"_s, u"0123456789"_s},
         2, u"Внимание: Вы не ввели ни номера"_s},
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
        EXPECT_FALSE(run.out.contains(u"Сообщение успешно отправлено"_s));
    }
}
