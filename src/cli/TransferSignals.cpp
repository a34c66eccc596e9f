/*
 * Holds back SIGINT, SIGTERM and SIGHUP while a transfer runs, so that the held signal can end the
 * program later. The constructor saves the old handlers and installs onSignal(), which notes the
 * signal and tells the user; the destructor puts the old handlers back. g_deferred outlives the
 * object, so endAsDeferred() can still act on it afterwards.
 */
#include "cli/TransferSignals.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace corvane {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t g_deferred = 0;
volatile sig_atomic_t g_interrupts = 0;
volatile sig_atomic_t g_clearLine = 0;
struct sigaction g_previous[3];

void say(const char *text)
{
    // Only write(2) here: the handler may run in the middle of stdio.
    if (g_clearLine)
        (void)!::write(STDERR_FILENO, "\r\x1b[K", 4);
    (void)!::write(STDERR_FILENO, text, std::strlen(text));
}

void onSignal(int signalNumber)
{
    if (signalNumber == SIGINT && g_interrupts > 0) {
        // SIGINT is blocked while its handler runs, so the raised one stays pending and ends the
        // program when the handler returns.
        say("corvane-cli: second interrupt: the transfer is cut off\n");
        ::signal(SIGINT, SIG_DFL);
        ::raise(SIGINT);
        return;
    }
    if (signalNumber == SIGINT)
        g_interrupts = 1;
    // The first signal decides the ending: after SIGTERM, then SIGINT, g_deferred stays SIGTERM,
    // yet the next SIGINT cuts off.
    if (g_deferred == 0)
        g_deferred = signalNumber;
    if (signalNumber == SIGINT)
        say("corvane-cli: interrupted; the transfer goes on to its end, so that the detector is not left "
            "with half an image (interrupt again to cut it off at once)\n");
    else if (signalNumber == SIGHUP)
        say("corvane-cli: hang-up; the transfer goes on to its end, so that the detector is not left "
            "with half an image\n");
    else
        say("corvane-cli: terminated; the transfer goes on to its end, so that the detector is not left "
            "with half an image\n");
}

} // namespace

TransferSignals::TransferSignals()
{
    g_interrupts = 0;
    g_clearLine = ::isatty(STDERR_FILENO) == 1;
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // With all three blocked during the handler, none can come between its test of g_deferred and
    // the assignment.
    for (const int s : kSignals)
        sigaddset(&action.sa_mask, s);
    // Waits on the port go on where they were.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        ::sigaction(kSignals[i], nullptr, &g_previous[i]);
        // A signal the program was started to ignore (nohup) stays ignored.
        if (g_previous[i].sa_handler != SIG_IGN)
            ::sigaction(kSignals[i], &action, nullptr);
    }
}

TransferSignals::~TransferSignals()
{
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
}

void TransferSignals::endAsDeferred()
{
    const int deferred = g_deferred;
    if (deferred == 0)
        return;
    // Death by a signal skips the flush of a normal exit, so buffered output goes out first.
    std::fflush(nullptr);
    ::signal(deferred, SIG_DFL);
    ::raise(deferred);
}

int TransferSignals::deferredSignal()
{
    return g_deferred;
}

} // namespace corvane
