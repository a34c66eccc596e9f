// bench-download: how a large answer body comes through the update exchange
// (the libcurl transport, its work events and a progress bar that follows
// them), against curl fetching the same body from the same reference server
// in the same run. Each side runs in its own process, round by round,
// alternating which goes first; the report gives medians, the ratio of each
// pair, and the exchange's peak memory against its idle footprint.
//
// Goals: at most 1.2 times curl's time for each size; peak memory within
// twice the body plus the idle footprint.
#include "common/Frontend.h"
#include "update/Exchange.h"
#include "update/CurlHttpTransport.h"
#include "update/UpdateProtocol.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;
using namespace corvane;

namespace {

// Converts to the locale's 8-bit encoding and passes the byte count explicitly. The flush matters
// because stdout is usually fully buffered when it is a pipe, as it is in a child run: without it
// the text would wait for the buffer to fill or the process to exit.
void say(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Takes its argument by value, so the sort leaves the caller's order alone; runBench prints the
// ratios in round order after calling it.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    // With an even count the two middle values are averaged: 1, 2, 4, 10 gives mid = 2 and (2 + 4)
    // / 2 = 3. With an odd count values[mid] is the middle itself.
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

// Peak resident memory of this process so far, in KiB.
qint64 peakKiB()
{
    // The kernel keeps this high-water mark for the whole life of the process, so memory already
    // given back still counts. That is why each download needs a fresh process.
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The rest of the line is padding, the number and its unit. Trimming first makes the
        // number element 0 of the split.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// What the window does with the exchange's work events: a real bar that
// follows them. Everything else is silent.
class BarFrontend : public Frontend
{
public:
    // A real widget, so a QApplication must exist before a BarFrontend is built.
    QProgressBar bar;
    int events = 0;
    // The latest message text, from either messageBox or errorReport; fetchOnce prints it to
    // stderr when a call fails.
    QString lastError;

    void setStatus(const QString &) override {}
    void messageBox(const QString &text, const QString &, Icon) override { lastError = text; }
    void errorReport(const QString &text) override { lastError = text; }
    void progressShow() override { bar.show(); }
    void progressHide() override { bar.hide(); }
    void progressSetRange(int minimum, int maximum) override { bar.setRange(minimum, maximum); }
    void progressSetPosition(int position) override { bar.setValue(position); }
    // Only the number of calls is kept, and it becomes the third field of the child's output line.
    void httpWork(qint64, qint64) override { ++events; }
    // QProgressBar ignores a value outside its range, so a step past the maximum leaves the bar
    // where it is.
    void progressStep() override { bar.setValue(bar.value() + 1); }
    // isHidden() reflects explicit show and hide calls, so this is false until progressShow and
    // again after progressHide.
    bool isBusy() const { return !bar.isHidden(); }
    // Runs whatever Qt has queued, repaints of the bar included. When this is called during the
    // download, that work falls within the measured time.
    void pumpEvents() override { QCoreApplication::processEvents(); }
    bool askYesNo(const QString &, const QString &) override { return false; }
};

// Child process: the probe, then one download through the exchange, or
// none (--idle).
// Prints "ms bytes events peakKiB".
int fetchOnce(const QString &url, const QString &lineFile, bool idle)
{
    BarFrontend frontend;
    Exchange exchange(frontend, std::make_unique<CurlHttpTransport>());
    QFile file(lineFile);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray line = file.readAll();
    // As every operation does, the probe first: the HTTP client is then up
    // and running, and the bar has been painted once, as in a window that
    // has been on the screen; both count to the idle footprint.
    frontend.progressShow();
    if (!exchange.ProbeServer(url)) {
        std::fprintf(stderr, "bench-download: probe: %s\n", frontend.lastError.toLocal8Bit().constData());
        return 1;
    }
    // Done before the timer starts, so neither the probe nor this call counts towards the
    // download's time.
    exchange.dropConnection();
    frontend.progressSetPosition(0);
    frontend.progressShow();
    QByteArray body;
    double ms = 0;
    // An idle run skips just this block. It still prints all four fields, with 0.000 ms and 0
    // bytes, so runChild reads both kinds of run the same way.
    if (!idle) {
        QElapsedTimer timer;
        timer.start();
        const bool ok = exchange.PostRequest(url, line, body, qint64(1) << 30);
        // The time covers PostRequest alone; process start, QApplication and the probe lie outside
        // it. Nanoseconds divided by 1e6 give milliseconds with their fraction.
        ms = double(timer.nsecsElapsed()) / 1e6;
        if (!ok) {
            std::fprintf(stderr, "bench-download: %s\n", frontend.lastError.toLocal8Bit().constData());
            return 1;
        }
    }
    exchange.dropConnection();
    frontend.progressHide();
    // runChild insists on exactly four blank-separated fields on stdout, so anything else printed
    // there would fail the run; errors go to stderr instead. The peak is read last, once the
    // download has left its mark on it.
    say(u"%1 %2 %3 %4\n"_s.arg(ms, 0, 'f', 3).arg(body.size()).arg(frontend.events).arg(peakKiB()));
    return 0;
}

// One side's result for one round. A run that failed or never started leaves the zeros, and
// runBench rejects those through its byte check.
struct Sample
{
    double ms = 0;
    qint64 bytes = 0;
    qint64 peakKiB = 0;
};

// Starts this same executable again in its --fetch mode and parses the line fetchOnce prints. The
// sample is written only after every check has passed.
bool runChild(const QStringList &args, Sample &sample)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), args);
    // waitForFinished is also false when the program could not be started, so that case ends here
    // too. The wait is at most ten minutes.
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
        std::fprintf(stderr, "bench-download: the exchange run failed: %s\n", child.readAllStandardError().constData());
        return false;
    }
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 4)
        return false;
    sample.ms = fields[0].toDouble();
    sample.bytes = fields[1].toLongLong();
    // Field 2, the event count, is skipped; the peak is field 3.
    sample.peakKiB = fields[3].toLongLong();
    return true;
}

// The body goes to /dev/null, so stdout holds nothing but the two --write-out values. peakKiB
// stays 0, as curl's memory is not measured.
bool runCurl(const QString &url, const QString &bodyFile, Sample &sample)
{
    QProcess curl;
    curl.start(u"curl"_s, {u"--silent"_s, u"--show-error"_s, u"--output"_s, u"/dev/null"_s, u"--write-out"_s,
                           u"%{time_total} %{size_download}"_s, u"--http1.1"_s, u"--header"_s,
                           u"Content-Type: application/x-www-form; charset=windows-1251"_s, u"--data-binary"_s,
                           u"@"_s + bodyFile, url});
    if (!curl.waitForFinished(600000) || curl.exitCode() != 0) {
        std::fprintf(stderr, "bench-download: curl failed: %s\n", curl.readAllStandardError().constData());
        return false;
    }
    const QList<QByteArray> fields = curl.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 2)
        return false;
    // curl reports seconds: "0.052 3145728" becomes 52 ms and 3145728 bytes.
    sample.ms = fields[0].toDouble() * 1000.0;
    sample.bytes = fields[1].toLongLong();
    return true;
}

// One POST of a raw form body with curl, for the account.
QByteArray curlPost(const QString &url, const QByteArray &body)
{
    QProcess curl;
    // The body is passed as the argument itself, which suits short text only: curl would take a
    // leading '@' as the name of a file to read. If curl fails the result is empty, and the caller
    // notices by the missing fields.
    curl.start(u"curl"_s, {u"--silent"_s, u"--data-binary"_s, QString::fromLatin1(body), url});
    curl.waitForFinished(60000);
    return curl.readAllStandardOutput();
}

// Owns the reference server's process for as long as the object lives. The constructor blocks
// until the server has announced its address, has ended, or about ten seconds have passed, so
// ready() must be checked before url() is used.
class Server
{
public:
    explicit Server(const QString &content)
    {
        m_process.start(QCoreApplication::applicationDirPath() + u"/corvane-update-server"_s,
                        {u"--content"_s, content});
        m_process.waitForStarted();
        QElapsedTimer waited;
        waited.start();
        // peek leaves the output in the buffer, so each pass and the match below see the text from
        // its beginning, however many pieces it arrived in.
        while (!m_process.peek(4096).contains("listening on") && waited.elapsed() < 10000
               && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(100);
        const auto match = QRegularExpression(u"listening on (http://127\\.0\\.0\\.1:\\d+)"_s)
                               .match(QString::fromUtf8(m_process.peek(4096)));
        if (match.hasMatch())
            m_base = match.captured(1);
    }
    ~Server()
    {
        // Asks the server to end and gives it five seconds before killing it.
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    QString url() const { return m_base + u"/lib/update_base/index.php"_s; }
    bool ready() const { return !m_base.isEmpty(); }

private:
    QProcess m_process;
    QString m_base;
};

int runBench(int rounds, const QList<int> &sizesMiB)
{
    // Declared before the server, so it is destroyed after it: the server has stopped by the time
    // its content folder is removed.
    QTemporaryDir dir;
    const QString content = dir.filePath(u"content"_s);
    const QString model = content + u"/models/default"_s;
    QDir().mkpath(model);
    Server server(content);
    if (!server.ready()) {
        std::fprintf(stderr, "bench-download: the reference server did not start\n");
        return 1;
    }

    // An account, then the download line the flows would post.
    const QList<QByteArray> account = curlPost(server.url(), "v=5").trimmed().split(';');
    // An empty reply still splits into one empty field, so a failed curl is caught here as well.
    if (account.size() < 2) {
        std::fprintf(stderr, "bench-download: no account from the server (is curl installed?)\n");
        return 1;
    }
    // The reply's first two fields become i and p: a reply of "a;b;c" would give "i=a;p=b".
    const QByteArray line = "model=3;version=01.05;base=15122015;serial=0123456789AB;i=" + account[0]
        + ";p=" + account[1] + ";v=1";
    const QString lineFile = dir.filePath(u"line"_s);
    const QString bodyFile = dir.filePath(u"body"_s);
    {
        // The block closes both files, and so flushes them, before another process reads them. The
        // exchange is given the plain line; curl is given the result of formBody, which it posts
        // unchanged.
        QFile f(lineFile);
        f.open(QIODevice::WriteOnly);
        f.write(line);
        QFile b(bodyFile);
        b.open(QIODevice::WriteOnly);
        b.write(formBody(line));
    }

    // Measured once, before any image exists, and then added to the memory limit of every size.
    Sample idle;
    if (!runChild({u"--fetch"_s, server.url(), lineFile, u"--idle"_s}, idle))
        return 1;
    say(u"bench-download: %1 rounds per size; idle footprint of the exchange's process %2 MiB\n\n"_s.arg(rounds).arg(
        double(idle.peakKiB) / 1024.0, 0, 'f', 1));
    say(u"%1  %2  %3  %4  %5  %6  %7\n"_s.arg(u"size"_s, 7)
            .arg(u"exchange ms"_s, 12)
            .arg(u"curl ms"_s, 10)
            .arg(u"ratio (median, worst)"_s, 22)
            .arg(u"peak MiB"_s, 9)
            .arg(u"limit MiB"_s, 9)
            .arg(u"verdict"_s));

    bool allMet = true;
    for (const int mib : sizesMiB) {
        const qint64 size = qint64(mib) * 1024 * 1024;
        {
            // WriteOnly truncates, so each size replaces the image of the one before, even a
            // larger one. The block closes the files before the first request.
            QFile image(model + u"/database.bin"_s);
            image.open(QIODevice::WriteOnly);
            QByteArray chunk(1 << 20, Qt::Uninitialized);
            for (qint64 written = 0; written < size; written += chunk.size()) {
                // The 1 MiB chunk is filled as 262144 32-bit words, afresh on each pass. Random
                // bytes hardly compress, so compression could not make the transfer noticeably
                // smaller.
                QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
                image.write(chunk.constData(), qMin<qint64>(chunk.size(), size - written));
            }
            QFile version(model + u"/database.version"_s);
            version.open(QIODevice::WriteOnly);
            version.write("16000000");
        }
        // One round of each to warm the server's and the system's caches.
        Sample warm;
        runChild({u"--fetch"_s, server.url(), lineFile}, warm);
        runCurl(server.url(), bodyFile, warm);

        std::vector<double> exchangeMs, curlMs, ratios, peaks;
        for (int round = 0; round < rounds; ++round) {
            Sample ours, theirs;
            bool ok;
            // Even rounds start with the exchange, odd ones with curl, so neither side always
            // gains from running second. If the first fails the second is not run, and its byte
            // count shows as 0 in the message.
            if (round % 2 == 0)
                ok = runChild({u"--fetch"_s, server.url(), lineFile}, ours) && runCurl(server.url(), bodyFile, theirs);
            else
                ok = runCurl(server.url(), bodyFile, theirs) && runChild({u"--fetch"_s, server.url(), lineFile}, ours);
            // A short body or an error page would look like a very fast download, so both sides
            // must deliver exactly the image's size: 3145728 bytes for 3 MiB.
            if (!ok || ours.bytes != size || theirs.bytes != size) {
                std::fprintf(stderr, "bench-download: round %d of %d MiB went wrong (%lld / %lld bytes)\n", round,
                             mib, static_cast<long long>(ours.bytes), static_cast<long long>(theirs.bytes));
                return 1;
            }
            exchangeMs.push_back(ours.ms);
            curlMs.push_back(theirs.ms);
            // The ratio is taken within each pair, so a slow spell that hits both runs largely
            // cancels out. Its median can differ from the ratio of the medians: 10, 20, 60 against
            // 10, 40, 30 gives 1, 0.5, 2 and so 1, not 20 / 30.
            ratios.push_back(ours.ms / theirs.ms);
            peaks.push_back(double(ours.peakKiB) / 1024.0);
        }
        const double ratio = median(ratios);
        const double worst = *std::max_element(ratios.begin(), ratios.end());
        // The highest peak of all rounds counts, not the median, so a single round over the limit
        // misses the goal. The worst ratio, by contrast, is only reported.
        const double peak = *std::max_element(peaks.begin(), peaks.end());
        // In MiB: a 64 MiB body with an idle peak of 40960 KiB gives 2 * 64 + 40 = 168.
        const double limit = 2.0 * double(size) / (1024.0 * 1024.0) + double(idle.peakKiB) / 1024.0;
        const bool met = ratio <= 1.2 && peak <= limit;
        allMet = allMet && met;
        QStringList pairs;
        for (const double r : ratios)
            pairs.append(QString::number(r, 'f', 2));
        // The field widths repeat those of the heading above; change them together.
        say(u"%1  %2  %3  %4  %5  %6  %7\n"_s.arg(u"%1 MiB"_s.arg(mib), 7)
                .arg(median(exchangeMs), 12, 'f', 1)
                .arg(median(curlMs), 10, 'f', 1)
                .arg(u"%1, %2"_s.arg(ratio, 0, 'f', 2).arg(worst, 0, 'f', 2), 22)
                .arg(peak, 9, 'f', 1)
                .arg(limit, 9, 'f', 1)
                .arg(met ? u"met"_s : u"NOT MET"_s));
        say(u"         pairs (exchange / curl): %1\n"_s.arg(pairs.join(u' ')));
    }
    // The verdict is in the text alone: the exit status is 0 once every measurement has completed,
    // whether or not the goals were met.
    say(allMet ? u"\nall goals met\n"_s : u"\nsome goals not met\n"_s);
    return 0;
}

} // namespace

// Serves both roles of the program: with --fetch it is the child that makes one download,
// otherwise the parent that runs the rounds and reports.
int main(int argc, char **argv)
{
    // Set before QApplication is built, since that is when Qt picks its platform plugin. A value
    // already in the environment wins, and child processes inherit the result.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"A large body from the reference update server through the exchange against curl."_s);
    parser.addHelpOption();
    const QCommandLineOption roundsOption(u"rounds"_s, u"Rounds per size (default 5)."_s, u"N"_s, u"5"_s);
    const QCommandLineOption sizesOption(u"sizes"_s, u"Body sizes in MiB, comma-separated (default 3,64)."_s,
                                         u"LIST"_s, u"3,64"_s);
    const QCommandLineOption fetchOption(u"fetch"_s, u"(internal) one download: URL LINEFILE"_s, u"URL"_s);
    const QCommandLineOption idleOption(u"idle"_s, u"(internal) with --fetch: everything but the download"_s);
    parser.addOptions({roundsOption, sizesOption, fetchOption, idleOption});
    parser.process(app);

    // Must come before runBench, or each child would start a whole benchmark of its own. The URL
    // is the option's value and the line file the first positional argument; without it the exit
    // code is 2.
    if (parser.isSet(fetchOption)) {
        const QStringList rest = parser.positionalArguments();
        if (rest.isEmpty())
            return 2;
        return fetchOnce(parser.value(fetchOption), rest.first(), parser.isSet(idleOption));
    }
    QList<int> sizes;
    for (const QString &text : parser.value(sizesOption).split(u',', Qt::SkipEmptyParts))
        sizes.append(text.toInt());
    // At least one round, also when the text is not a number: runBench dereferences max_element,
    // which needs a non-empty vector.
    const int rounds = qMax(1, parser.value(roundsOption).toInt());
    return runBench(rounds, sizes);
}
