#pragma once

// Brings POSIX signals into the event loop: the handler only writes the
// signal number into a pipe, and the loop reads it like any other input.

#include <QObject>

#include <initializer_list>

class QSocketNotifier;

namespace corvane::sim {

class SignalPipe : public QObject
{
    Q_OBJECT
public:
    explicit SignalPipe(QObject *parent = nullptr);
    ~SignalPipe() override;

    // One instance per process; false when the pipe or a handler cannot be set up.
    bool install(std::initializer_list<int> signalNumbers, QString *error);

Q_SIGNALS:
    void received(int signalNumber);

private:
    void drain();
    int m_fds[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace corvane::sim
