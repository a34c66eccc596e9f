#pragma once

namespace corvane {

// While one is alive, SIGINT, SIGTERM and SIGHUP do not cut a transfer off:
// a detector left with half a firmware image may not start again. Each says
// on standard error that the transfer goes on; a second SIGINT ends the
// program at once, for someone who means it. A signal that came meanwhile
// ends the program at endAsDeferred(), once the command has shown its outcome
// and given the port back (with its terminal settings), with the usual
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
    // Ends the program as that signal would have; returns when none came.
    static void endAsDeferred();
};

} // namespace corvane
