// corvane-cli's manners: which stream says what, the exit codes, the help
// and the did-you-mean, the progress bar on a terminal and in a pipe, and the
// bash completion made from the table of commands.
#include "CliRunner.h"
#include "SimulatedDetector.h"
#include "TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using corvane::test::CliRun;
using corvane::test::CliRunner;
using corvane::test::SimulatedDetector;

namespace {

// Gives each test a temporary folder that serves as the program's home, configuration and data.
// gtest makes a new fixture for every test, so files and history last from run to run within one
// test but do not pass to the next.
class TerminalManners : public ::testing::Test
{
protected:
    QString write(const QString &name, const QByteArray &bytes)
    {
        // Names may contain a folder, as in "Sounds/Камера.wav", which has to exist before the
        // file can be written. For a plain name this is the temporary folder itself, and mkpath
        // succeeds on one that is already there.
        QDir().mkpath(QFileInfo(dir.filePath(name)).path());
        return corvane::test::writeFile(dir.filePath(name), bytes);
    }
    // corvane-cli with folders of its own: no port, server or setting of
    // whoever runs the tests.
    CliRunner cli() const
    {
        // Variables are removed as well as set, because a CORVANE_PORT or CORVANE_SERVER left over
        // from the caller would stand in for an option the test leaves out on purpose. A test that
        // wants a setting writes it below "config", where XDG_CONFIG_HOME points.
        return CliRunner()
            .unset(u"CORVANE_PORT"_s)
            .unset(u"CORVANE_SERVER"_s)
            .unset(u"DBUS_SESSION_BUS_ADDRESS"_s)
            .set(u"XDG_CONFIG_HOME"_s, dir.filePath(u"config"_s))
            .set(u"XDG_DATA_HOME"_s, dir.filePath(u"data"_s))
            .set(u"XDG_STATE_HOME"_s, dir.filePath(u"state"_s))
            .set(u"HOME"_s, dir.path())
            // The manners are the same in either language; these are checked
            // in English, the language of the terminal program's own texts
            // (the Russian ones are checked by the rest of the suite).
            .set(u"LANGUAGE"_s, u"en"_s);
    }
    // Builds a new runner for each call, but over the same folders, so a later run sees what an
    // earlier one stored.
    CliRun run(const QStringList &args) const { return cli().run(args); }

    QTemporaryDir dir;
};

// The lines of a text, without the empty last one.
QStringList linesOf(const QString &text)
{
    // "a\nb\n" splits into "a", "b" and an empty piece, which is dropped. An empty text gives one
    // empty piece and so ends as an empty list. Blank lines in the middle are kept.
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

TEST_F(TerminalManners, ResultsOnStandardOutputEverythingElseOnStandardError)
{
    SimulatedDetector sim({u"--db"_s, u"15.12.15"_s});
    ASSERT_TRUE(sim.ready());
    const QString database = write(u"db.bin"_s, QByteArray(3000, 'd'));
    // Ten letters are not a WAV recording, so the "sounds" case below expects exit code 1 while
    // the list itself is still printed on standard output.
    write(u"Sounds/Камера.wav"_s, QByteArray(10, 'w'));
    const QString catalogue = write(u"Sounds.ini"_s, "[sound1]\r\nname=Камера\r\n");
    const QStringList port = {u"--port"_s, sim.link()};
    const QString absent = dir.filePath(u"ttyACM9"_s);
    struct Case
    {
        const char *what;
        QStringList args;
        int exitCode;
        QStringList out; // each on standard output, and not on standard error
        QStringList err; // each on standard error, and not on standard output
    };
    // The "history" row has to come after "load-db": the line "database: confirmed" that it
    // expects is the record of that write, and on its own the history would have none.
    const Case cases[] = {
        {"info", port + QStringList{u"info"_s}, 0,
         {u"Model: Corvane 7X Pro"_s, u"Database version: 15.12.2015"_s},
         {u"Device connected"_s}},
        {"load-db", port + QStringList{u"load-db"_s, database}, 0,
         {u"Firmware version: 01.05"_s, u"Database version: 15.12.2015"_s},
         {u"Device connected"_s, u"Writing the database file into the detector"_s,
          u"Database file written successfully"_s, u"progress writing database:"_s}},
        {"ports", port + QStringList{u"ports"_s}, 0, {u"configured port "_s + sim.link()}, {}},
        {"sounds", {u"--catalogue"_s, catalogue, u"--sounds-dir"_s, dir.filePath(u"Sounds"_s), u"sounds"_s}, 1,
         {u"catalogue "_s + catalogue, u" 1  Камера"_s}, {}},
        {"no detector", {u"--port"_s, absent, u"info"_s}, 1, {},
         {u"Device not connected"_s, u"the port %1 (--port) does not exist"_s.arg(absent)}},
        {"missing file", port + QStringList{u"load-db"_s, dir.filePath(u"none.bin"_s)}, 1, {},
         {u"Could not open the file \"%1\""_s.arg(dir.filePath(u"none.bin"_s))}},
        {"history", {u"history"_s}, 0, {u"database: confirmed"_s}, {}},
        {"help", {u"--help"_s}, 0, {u"Usage: corvane-cli"_s, u"Exit status:"_s}, {}},
        {"bad usage", {u"updte"_s}, 2, {}, {u"did you mean 'update'?"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        // Each text is looked for in both streams, so a message that is printed on the wrong one,
        // or on both, fails.
        for (const QString &text : c.out) {
            EXPECT_TRUE(r.out.contains(text)) << text.toStdString() << " in:\n" << r.out.toStdString();
            EXPECT_FALSE(r.err.contains(text)) << text.toStdString();
        }
        for (const QString &text : c.err) {
            EXPECT_TRUE(r.err.contains(text)) << text.toStdString() << " in:\n" << r.err.toStdString();
            EXPECT_FALSE(r.out.contains(text)) << text.toStdString();
        }
        // An empty list means that standard output must be completely empty, as a script reading
        // results from a failed run expects. An empty list for standard error carries no such
        // demand.
        if (c.out.isEmpty()) {
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        }
        // Each message once: no line of standard error is said twice (the
        // progress lines differ in their numbers).
        const QStringList lines = linesOf(r.err);
        // Each line finds itself once, so any count above 1 is a repetition. Two blank lines would
        // count as one too.
        for (const QString &line : lines) {
            EXPECT_EQ(lines.count(line), 1) << "said twice: " << line.toStdString();
        }
    }
}

TEST_F(TerminalManners, ExitCodesOfUsageAndFiles)
{
    SimulatedDetector sim;
    ASSERT_TRUE(sim.ready());
    // Put in front of every case, so a command that wrongly went ahead would have a working
    // detector to reach and would leave traces in the simulator.
    const QStringList port = {u"--port"_s, sim.link()};
    const QString catalogue = write(u"Sounds.ini"_s, "[sound1]\r\nname=Камера\r\n");
    write(u"Sounds/Камера.wav"_s, QByteArray(10, 'w'));
    const QString missing = dir.filePath(u"missing.txt"_s);
    struct Case
    {
        const char *what;
        QStringList args;
        QList<QPair<QString, QString>> env; // set before the run
        int exitCode;
        QString said; // on standard error
    };
    // The text for 'frobnicate' ends with a line feed right after the quoted name, so a suggestion
    // printed behind it would fail the case. The server ports lie just outside the valid range on
    // both sides: 0, and 65536, one above the highest. Exit code 2 stands for a wrong command line
    // or address, 1 for a file that cannot be read.
    const Case cases[] = {
        {"unknown command", {u"updte"_s}, {}, 2, u"unknown command 'updte'; did you mean 'update'?"_s},
        {"unknown command, nothing near", {u"frobnicate"_s}, {}, 2, u"unknown command 'frobnicate'\n"_s},
        {"unknown option", {u"--jsn"_s, u"info"_s}, {}, 2, u"unknown option '--jsn'; did you mean '--json'?"_s},
        {"option of another command", {u"--all"_s, u"info"_s}, {}, 2, u"the option '--all' does not go with info"_s},
        {"--all with update", {u"update"_s, u"--all"_s}, {}, 2, u"does not go with update"_s},
        {"--allow-older with check", {u"check"_s, u"--allow-older"_s}, {}, 2, u"does not go with check"_s},
        {"--json with report", {u"report"_s, u"--json"_s}, {}, 2, u"the option '--json' does not go with report"_s},
        {"a missing argument", {u"load-db"_s}, {}, 2, u"usage: corvane-cli [options] load-db FILE"_s},
        {"no scheme", {u"--server"_s, u"update.example"_s, u"check"_s}, {}, 2,
         u"the server address 'update.example' (--server) is malformed: it has no scheme"_s},
        {"another scheme", {u"--server"_s, u"ftp://update.example"_s, u"update"_s}, {}, 2,
         u"its scheme is ftp, not http or https"_s},
        {"port out of range", {u"--server"_s, u"http://update.example:65536"_s, u"update-db"_s}, {}, 2,
         u"its port is out of range"_s},
        {"port zero", {u"--server"_s, u"https://update.example:0/x"_s, u"check"_s}, {}, 2,
         u"its port is out of range"_s},
        {"empty host", {u"--server"_s, u"http://:8080/"_s, u"reset-login"_s}, {}, 2, u"it names no host"_s},
        {"from the environment", {u"check"_s}, {{u"CORVANE_SERVER"_s, u"gopher://x"_s}}, 2,
         u"'gopher://x' (CORVANE_SERVER) is malformed"_s},
        {"a missing file", {u"load-db"_s, missing}, {}, 1, u"Could not open the file \"%1\""_s.arg(missing)},
        {"a missing message file",
         {u"feedback"_s, u"--name"_s, u"Anna"_s, u"--phone"_s, u"123"_s, u"--message-file"_s, missing}, {}, 1,
         u"cannot read the message file %1"_s.arg(missing)},
        {"a sound not in the catalogue",
         {u"--catalogue"_s, catalogue, u"--sounds-dir"_s, dir.filePath(u"Sounds"_s), u"load-sounds"_s, u"1"_s,
          u"10"_s},
         {}, 2, u"sound 10 is not in the catalogue %1; nothing was written"_s.arg(catalogue)},
        {"help of no command", {u"help"_s, u"updte"_s}, {}, 2, u"did you mean 'update'?"_s},
        {"no command", {}, {}, 2, u"no command given"_s},
        {"a completion for another shell", {u"--completion"_s, u"zsh"_s}, {}, 2, u"completion for bash only"_s},
        {"a completion for no shell", {u"--completion"_s}, {}, 2, u"needs a shell"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new runner per case, so that a variable set for one, such as CORVANE_SERVER, does not
        // spill into the next.
        CliRunner runner = cli();
        for (const auto &[name, value] : c.env)
            runner.set(name, value);
        // For "no command" the arguments are then only the port option, which shows that options
        // alone do not count as a command.
        const CliRun r = runner.run(port + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.said)) << r.err.toStdString();
        // With --json the usage error is an object on standard output.
        EXPECT_EQ(r.out.isEmpty(), !c.args.contains(u"--json"_s)) << r.out.toStdString();
    }
    // Nothing was asked of the detector, nothing written into it.
    EXPECT_EQ(sim.infoRequests(), 0);
    // One look after the loop covers all the cases, as they share the simulator. It also fixes an
    // order: load-db with a missing file must fail on the file before it has asked the detector
    // anything.
    EXPECT_TRUE(sim.journalOf("transfer").isEmpty());

    // No port configured and none found: the status, and where to look.
    QDir().mkpath(dir.filePath(u"root/sys/class/tty"_s));
    // Both folders exist but are empty, so the search for a port comes back with nothing even if a
    // real detector is plugged into the machine.
    QDir().mkpath(dir.filePath(u"root/dev"_s));
    // Run without the port option, which would otherwise replace the search that is checked here.
    const CliRun none = cli().set(u"CORVANE_SYSFS_ROOT"_s, dir.filePath(u"root"_s)).run({u"info"_s});
    EXPECT_EQ(none.exitCode, 1);
    // The expected text spans two lines, so it also checks that the status comes first and the
    // advice directly after it.
    EXPECT_TRUE(none.err.contains(u"Device not connected\ncorvane-cli: no detector (USB ID 0483:5740) found; "
                                  u"see `corvane-cli ports`\n"_s))
        << none.err.toStdString();
    EXPECT_EQ(none.err.count(u"Device not connected"_s), 1) << none.err.toStdString();
    EXPECT_TRUE(none.out.isEmpty());

    // The setting, named as such.
    write(u"config/MirevaCorvane/Updater.ini"_s, "[server]\nbase=update.example\n");
    // Neither the --server option nor CORVANE_SERVER is given here, so the address comes from the
    // settings file, and the message has to name that source.
    const CliRun setting = run(port + QStringList{u"check"_s});
    EXPECT_EQ(setting.exitCode, 2);
    EXPECT_TRUE(setting.err.contains(u"(the setting server/base) is malformed"_s)) << setting.err.toStdString();
}

TEST_F(TerminalManners, HelpForEveryCommandComesFromOneTable)
{
    const CliRun general = run({u"--help"_s});
    EXPECT_EQ(general.exitCode, 0);
    // The spaces around the numbers matter: "  1 " does not match within "  10 ", so each code
    // needs a line of its own.
    for (const char *code : {"  0 ", "  1 ", "  2 ", "  10 ", "129, 130, 143"}) {
        EXPECT_TRUE(general.out.contains(QLatin1String(code))) << code;
    }
    struct Case
    {
        const char *command;
        QStringList offered;
        QStringList notOffered;
    };
    // The space after "--all " keeps it from matching the start of "--allow-older", which update
    // does offer. For load-sounds the bare "--all" is enough, because "--allow-older" is ruled out
    // in the same row.
    const Case cases[] = {
        {"update", {u"--allow-older"_s, u"--json"_s, u"--port PATH"_s}, {u"--all "_s, u"--notify"_s}},
        {"check", {u"--notify"_s, u"--json"_s}, {u"--allow-older"_s}},
        {"load-sounds", {u"--all"_s}, {u"--allow-older"_s, u"--serial"_s}},
        {"report", {u"--port PATH"_s}, {u"--json"_s}},
        {"feedback", {u"--message-file FILE"_s, u"--email EMAIL"_s}, {u"--all "_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        // This name is also looked for in the general help, at the start of an indented line and
        // followed by a space, so the line of update-db does not pass for that of update.
        const QString command = QLatin1String(c.command);
        // Both ways of asking must succeed and print the same text, so the checks below need to
        // look at only one of them.
        const CliRun help = run({u"help"_s, command});
        const CliRun after = run({command, u"--help"_s});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(after.exitCode, 0);
        EXPECT_EQ(help.out, after.out);
        EXPECT_TRUE(help.out.startsWith(u"Usage: corvane-cli [options] "_s + command)) << help.out.toStdString();
        EXPECT_TRUE(help.out.contains(u"Exit status:"_s));
        for (const QString &option : c.offered) {
            EXPECT_TRUE(help.out.contains(option)) << option.toStdString();
        }
        for (const QString &option : c.notOffered) {
            EXPECT_FALSE(help.out.contains(option)) << option.toStdString();
        }
        // The general help lists the command with its summary.
        EXPECT_TRUE(general.out.contains(QRegularExpression(u"\n  "_s + command + u"( [^\n]*)?  \\w"_s)));
    }
}

TEST_F(TerminalManners, FeedbackTakesAShortAddressForWhatItIs)
{
    struct Case
    {
        const char *what;
        QStringList contact;
        int exitCode;
        QString said;
    };
    const QString noContact = u"You have entered neither a phone number nor an email address"_s;
    const Case cases[] = {
        // Given, but shorter than the form takes: not "none given".
        {"five characters", {u"--email"_s, u"a@b.c"_s}, 2, u"the e-mail address 'a@b.c' is too short"_s},
        {"none at all", {}, 2, noContact},
        // Long enough: the entries pass, and the send needs the detector.
        {"six characters", {u"--email"_s, u"a@b.cd"_s}, 1, u"Device not connected"_s},
        {"a phone", {u"--phone"_s, u"5"_s, u"--email"_s, u"a@b.c"_s}, 1, u"Device not connected"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The port path does not exist, so entries that pass the check end at "Device not
        // connected" with exit code 1 and nothing is sent. Exit code 2 therefore means that the
        // entries themselves were refused.
        const CliRun r = run(QStringList{u"--server"_s, u"http://127.0.0.1:1"_s, u"--port"_s,
                                         dir.filePath(u"none"_s), u"feedback"_s, u"--name"_s, u"Anna"_s,
                                         u"--message"_s, u"The detector does not see the cameras"_s}
                             + c.contact);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.said)) << r.err.toStdString();
        // Only the case without any contact may print this message. Someone who did give an
        // address, however short, must not be told that there was none.
        if (c.exitCode != 2 || !c.contact.isEmpty()) {
            EXPECT_FALSE(r.err.contains(noContact)) << r.err.toStdString();
        }
    }
}

// ---- the progress bar ------------------------------------------------------

// corvane-cli with its standard error on a terminal of the given width (0:
// the terminal does not know its width); what the terminal got.
struct TerminalRun
{
    // Stays at -1 if no terminal could be set up, so the caller's check for 0 fails instead of
    // passing without a run.
    int exitCode = -1;
    // The raw bytes, with escapes and carriage returns, since the tests look for exactly those.
    QByteArray screen;
};

// Uses a pseudo-terminal: the program writes its standard error to the slave side as if to a
// screen, and this function collects the bytes from the master side. The pairs in env are applied
// last and so win over the defaults set here.
TerminalRun runOnTerminal(const QStringList &args, int columns, const QList<QPair<QString, QString>> &env)
{
    TerminalRun result;
    // grantpt and unlockpt must both have succeeded before the slave side can be opened. O_NOCTTY
    // keeps the terminal from becoming the controlling terminal of the test process.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return result;
    winsize size{};
    size.ws_row = 24;
    // The size is set before the program starts, so the width is already there when it first
    // draws. With 0 the terminal reports no usable width and the program has to look elsewhere.
    size.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(master, TIOCSWINSZ, &size);
    const QString slave = QString::fromLocal8Bit(::ptsname(master));
    // The slave stays open here too, so that the master reads no hang-up
    // between the program's writes.
    const int keep = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Either of these, inherited from the caller's shell, could change the bar in cases that do
    // not mention it.
    environment.remove(u"NO_COLOR"_s);
    environment.remove(u"COLUMNS"_s);
    environment.insert(u"TERM"_s, u"xterm"_s);
    environment.insert(u"LANGUAGE"_s, u"en"_s); // as cli() runs it
    // Inserted after the defaults, so that TERM=dumb from a case replaces the xterm above.
    for (const auto &[name, value] : env)
        environment.insert(name, value);
    process.setProcessEnvironment(environment);
    // Only standard error is on the terminal. Standard output remains a pipe, so results do not
    // mix with what is collected as the screen.
    process.setStandardErrorFile(slave);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(corvane::test::binPath("corvane-cli"), args);
    // Takes what is there and returns: with a timeout of 0, poll does not wait, so the loop ends
    // as soon as the terminal has nothing more to read.
    const auto drain = [&] {
        pollfd ready{master, POLLIN, 0};
        while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
            char buffer[4096];
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0)
                break;
            result.screen.append(buffer, got);
        }
    };
    // Reading has to go on while the program runs. The terminal's buffer is limited, and once it
    // was full the program would block in its write and never finish.
    while (!process.waitForFinished(20))
        drain();
    // Picks up what was written between the last reading and the end of the program, which may
    // include the final state of the bar.
    drain();
    result.exitCode = process.exitCode();
    ::close(keep);
    ::close(master);
    return result;
}

// The lines as the terminal shows them at their longest: each redraw after a
// carriage return is a line of its own, the escape that clears the rest of
// the line is no text.
QStringList drawnLines(const QByteArray &screen)
{
    QString text = QString::fromUtf8(screen);
    // Left in, each of these escapes would add three characters to a line and spoil the comparison
    // with the terminal's width.
    text.remove(u"\x1b[K"_s);
    QStringList lines;
    // "a\rb\r\n" gives "a" and "b"; the empty pieces around the line feed are dropped.
    for (const QString &line : text.split(QRegularExpression(u"[\r\n]"_s)))
        if (!line.isEmpty())
            lines.append(line);
    return lines;
}

TEST_F(TerminalManners, ProgressBarFitsTheTerminalOrIsPlain)
{
    SimulatedDetector sim({u"--rate"_s, u"40000"_s});
    ASSERT_TRUE(sim.ready());
    const QString database = write(u"db.bin"_s, QByteArray(30000, 'd'));
    const QStringList args = {u"--port"_s, sim.link(), u"load-db"_s, database};
    struct Case
    {
        const char *what;
        int columns;
        QList<QPair<QString, QString>> env;
        // For a drawn bar this is one less than the width, 49 for 50 columns, so the last column
        // stays free. The 1000 of the plain cases sets no real limit: those lines may be longer
        // than the 60 columns of their terminal.
        int widest;  // no line longer
        bool plain;  // no escape sequence, no redrawing, lines that name the phase
    };
    // In the third case the terminal reports 0, so the width must come from COLUMNS: 40 there
    // allows at most 39 characters.
    const Case cases[] = {
        {"a narrow terminal", 50, {}, 49, false},
        {"a wide terminal", 200, {}, 199, false},
        {"no width: COLUMNS", 0, {{u"COLUMNS"_s, u"40"_s}}, 39, false},
        {"TERM=dumb", 60, {{u"TERM"_s, u"dumb"_s}}, 1000, true},
        {"NO_COLOR", 60, {{u"NO_COLOR"_s, u"1"_s}}, 1000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TerminalRun r = runOnTerminal(args, c.columns, c.env);
        EXPECT_EQ(r.exitCode, 0) << r.screen.toStdString();
        const QStringList lines = drawnLines(r.screen);
        QStringList bars;
        for (const QString &line : lines) {
            // A drawn bar starts with a bracket, a plain line with the word "progress". Other
            // messages on the same screen are left out, as they are not bound to the width.
            if (line.startsWith(u'[') || line.startsWith(u"progress"_s))
                bars.append(line);
        }
        // An ASSERT, because last() below must not be called on an empty list.
        ASSERT_FALSE(bars.isEmpty()) << r.screen.toStdString();
        for (const QString &line : bars) {
            EXPECT_LE(line.size(), c.widest) << line.toStdString();
        }
        // Checks both directions: plain output must be free of escapes, and a drawn bar must
        // contain at least one.
        EXPECT_EQ(r.screen.contains('\x1b'), !c.plain);
        // A carriage return of its own redraws (the terminal adds one before each line feed).
        EXPECT_EQ(QString::fromUtf8(r.screen).contains(QRegularExpression(u"\r(?!\n)"_s)), !c.plain);
        if (c.plain) {
            for (const QString &line : bars) {
                EXPECT_TRUE(line.startsWith(u"progress writing database: "_s)) << line.toStdString();
            }
        } else {
            // However the steps in between fell, the last state left on the screen must be the
            // full bar.
            EXPECT_TRUE(bars.last().startsWith(u"[#"_s)) << bars.last().toStdString();
            EXPECT_TRUE(bars.last().contains(u"100%"_s)) << bars.last().toStdString();
        }
    }
}

TEST_F(TerminalManners, ProgressInAPipeNamesWhatIsWritten)
{
    SimulatedDetector sim;
    ASSERT_TRUE(sim.ready());
    struct Case
    {
        const char *command;
        QByteArray image;
        QString phase;
    };
    const Case cases[] = {
        {"load-db", QByteArray(5000, 'd'), u"progress writing database: "_s},
        {"load-fw", corvane::test::taggedImage("CORVANE-FW 01.05", 5000), u"progress writing firmware: "_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        // Both cases write to the same file name; the image is replaced before the program starts,
        // as arguments are evaluated before the call.
        const CliRun r = run({u"--port"_s, sim.link(), QLatin1String(c.command), write(u"image.bin"_s, c.image)});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        QStringList progress;
        for (const QString &line : linesOf(r.err))
            if (line.startsWith(u"progress"_s))
                progress.append(line);
        // At least two lines, so that a log shows the write moving on and not merely that it took
        // place.
        ASSERT_GE(progress.size(), 2) << r.err.toStdString();
        for (const QString &line : progress) {
            EXPECT_TRUE(line.startsWith(c.phase)) << line.toStdString();
        }
        EXPECT_FALSE(r.stdErr.contains('\x1b'));
    }
}

// ---- bash completion -------------------------------------------------------

// What bash's completion offers for the words typed so far (the last one is
// the word being completed), through the completion the build made.
QStringList completions(const QStringList &typed, const QString &workingDir)
{
    const QString script = QStringLiteral(CORVANE_BIN_DIR) + u"/../packaging/corvane-cli.bash-completion"_s;
    QStringList quoted;
    // Quoted so that bash takes each word literally, and an empty word still counts as one. A word
    // must not contain a single quote itself.
    for (const QString &word : typed)
        quoted.append(u'\'' + word + u'\'');
    // With an empty last word the join leaves a space at the end, just as the line looks when the
    // next word has not been started.
    const QString line = typed.join(u' ');
    // Sets by hand the variables that bash fills when Tab is pressed, then calls the function with
    // the command, the current word and the one before it. COMP_CWORD counts from 0, so three
    // typed words give 2. The arg calls fill the lowest markers left, %1 and %2 first; a typed
    // word must not contain such a marker, or a later call would replace it.
    const QString program =
        u"source /usr/share/bash-completion/bash_completion\n"
        u"source '%1'\n"
        u"COMP_WORDS=(%2)\nCOMP_CWORD=%3\nCOMP_LINE='%4'\nCOMP_POINT=${#COMP_LINE}\n"
        u"_corvane_cli corvane-cli '%5' '%6'\n"
        u"printf '%s\\n' \"${COMPREPLY[@]}\"\n"_s.arg(script, quoted.join(u' '))
            .arg(typed.size() - 1)
            .arg(line, typed.last(), typed.value(typed.size() - 2));
    QProcess bash;
    bash.setWorkingDirectory(workingDir);
    // Without the startup files of the user, whose own completions or aliases could change the
    // offers.
    bash.start(u"bash"_s, {u"--norc"_s, u"--noprofile"_s, u"-c"_s, program});
    bash.waitForFinished(20000);
    // With no offers printf still prints one empty line, which must not count as an offer.
    QStringList offered = QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    offered.sort();
    return offered;
}

TEST_F(TerminalManners, BashCompletionKnowsWhatEachCommandTakes)
{
    // Stops the test here, since without the script nothing is offered, and the other checks would
    // fail without naming the cause.
    ASSERT_TRUE(QFile::exists(QStringLiteral(CORVANE_BIN_DIR) + u"/../packaging/corvane-cli.bash-completion"_s))
        << "the build makes it";
    // A file and a folder that both begin with "ba": load-db takes a file, so it offers both, as
    // the folder may lead to one, while --sounds-dir must offer only the folder.
    write(u"base.bin"_s, "d");
    write(u"bases/x"_s, "d");
    struct Case
    {
        QStringList typed;
        QStringList offered;    // each among the offers
        QStringList notOffered; // none of these
    };
    const Case cases[] = {
        {{u"corvane-cli"_s, u"check"_s, u"--"_s}, {u"--json"_s, u"--notify"_s, u"--port"_s}, {u"--allow-older"_s, u"--all"_s}},
        {{u"corvane-cli"_s, u"update"_s, u"--"_s}, {u"--allow-older"_s, u"--json"_s}, {u"--all"_s, u"--notify"_s}},
        {{u"corvane-cli"_s, u"--port"_s, u"/dev/null"_s, u"load-sounds"_s, u"--a"_s}, {u"--all"_s}, {u"--allow-older"_s}},
        {{u"corvane-cli"_s, u"report"_s, u"--j"_s}, {}, {u"--json"_s}},
        {{u"corvane-cli"_s, u"up"_s}, {u"update"_s, u"update-db"_s, u"update-fw"_s}, {u"info"_s}},
        {{u"corvane-cli"_s, u""_s}, {u"ports"_s, u"info"_s, u"load-db"_s, u"help"_s}, {}},
        {{u"corvane-cli"_s, u"load-db"_s, u"ba"_s}, {u"base.bin"_s, u"bases"_s}, {u"update"_s}},
        {{u"corvane-cli"_s, u"help"_s, u"load-"_s}, {u"load-db"_s, u"load-fw"_s, u"load-sounds"_s}, {}},
        {{u"corvane-cli"_s, u"--sounds-dir"_s, u"ba"_s}, {u"bases"_s}, {u"base.bin"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.join(u' ').toStdString());
        const QStringList offered = completions(c.typed, dir.path());
        for (const QString &word : c.offered) {
            EXPECT_TRUE(offered.contains(word)) << word.toStdString() << " not in " << offered.join(u' ').toStdString();
        }
        for (const QString &word : c.notOffered) {
            EXPECT_FALSE(offered.contains(word)) << word.toStdString();
        }
        // A row that names no offers means that there must be none at all, as for "--j" after
        // report, which does not take --json.
        if (c.offered.isEmpty()) {
            EXPECT_TRUE(offered.isEmpty()) << offered.join(u' ').toStdString();
        }
    }
}

} // namespace
