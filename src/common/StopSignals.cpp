/*
 * Turns stop signals into Qt signals. The handler notes the first signal and writes its number to
 * a pipe; a socket notifier wakes the event loop, and drain() emits stopRequested for each byte
 * read. The state is global because a signal handler gets no object, so only one StopSignals
 * should exist at a time. After the orderly stop, endAsReceived() lets the signal take its default
 * effect.
 */
#include "common/StopSignals.h"

#include "common/AppTexts.h"

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace corvane {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_received = 0;
volatile sig_atomic_t g_writing = 0;
volatile sig_atomic_t g_interruptsWhileWriting = 0;
// Said by the handler, in the user's language: made before the handler is
// installed, and not touched while it may run.
QByteArray g_secondInterruptText;
struct sigaction g_previous[3];

void onSignal(int signalNumber)
{
    const int savedErrno = errno;
    // Only interrupts that arrive during writing count, so one sent before it does not make the
    // next one fatal. SIGINT is blocked while its handler runs, so the raised one takes effect on
    // return.
    if (signalNumber == SIGINT && g_writing) {
        if (g_interruptsWhileWriting > 0) {
            // Only write(2) here: the handler may run in the middle of stdio.
            (void)!::write(STDERR_FILENO, g_secondInterruptText.constData(), size_t(g_secondInterruptText.size()));
            ::signal(SIGINT, SIG_DFL);
            ::raise(SIGINT);
            return;
        }
        g_interruptsWhileWriting = 1;
    }
    if (g_received == 0)
        g_received = signalNumber;
    const char byte = char(signalNumber);
    (void)!::write(g_pipe[1], &byte, 1);
    // The interrupted code may be about to read errno, which write() can change.
    errno = savedErrno;
}

} // namespace

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
{
    if (g_secondInterruptText.isEmpty())
        g_secondInterruptText = (u'\n' + CommonTexts::tr("повторное прерывание: передача оборвана") + u'\n').toUtf8();
    // Created once and kept for later objects. Non-blocking, so a full pipe cannot hang the
    // handler and drain() stops when it is empty.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_pipe[0] = g_pipe[1] = -1;
    if (g_pipe[0] >= 0) {
        m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::drain);
    }
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // The three signals hold each other back, so the handler does not interrupt itself between
    // testing and setting g_received.
    for (const int s : kSignals)
        sigaddset(&action.sa_mask, s);
    // Waits on the port go on where they were; the pipe wakes the loop.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        ::sigaction(kSignals[i], nullptr, &g_previous[i]);
        // Without a pipe no handler is installed, and the signals keep their previous effect
        // rather than being swallowed.
        if (g_previous[i].sa_handler != SIG_IGN && g_pipe[0] >= 0)
            ::sigaction(kSignals[i], &action, nullptr);
    }
}

StopSignals::~StopSignals()
{
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
}

void StopSignals::drain()
{
    char bytes[16];
    for (;;) {
        const ssize_t got = ::read(g_pipe[0], bytes, sizeof bytes);
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i)
            Q_EMIT stopRequested(int(static_cast<unsigned char>(bytes[i])));
    }
}

void StopSignals::setWriting(bool writing)
{
    g_writing = writing ? 1 : 0;
    if (!writing)
        g_interruptsWhileWriting = 0;
}

int StopSignals::received()
{
    return g_received;
}

void StopSignals::endAsReceived()
{
    const int signalNumber = g_received;
    if (signalNumber == 0)
        return;
    // Death by a signal skips the usual flushing at exit, so buffered output is written first.
    std::fflush(nullptr);
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

} // namespace corvane
