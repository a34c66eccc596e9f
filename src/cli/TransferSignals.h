#pragma once

namespace corvane {

// While one is alive, SIGINT, SIGTERM and SIGHUP do not cut a transfer off:
// a detector left with half a firmware image may not start again. Each says
// on standard error that the transfer goes on; a second SIGINT ends the
// program at once, for someone who means it. When the scope ends, a signal
// that came meanwhile ends the program as it would have, with the usual
// status. Outside such a scope the signals act as usual.
class TransferSignals
{
public:
    TransferSignals();
    ~TransferSignals();
    TransferSignals(const TransferSignals &) = delete;
    TransferSignals &operator=(const TransferSignals &) = delete;

    // The signal that came while the transfer ran, 0 when none.
    static int deferredSignal();
};

} // namespace corvane
