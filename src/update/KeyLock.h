#pragma once

#include <QString>

#include <memory>

namespace corvane {

class Waiting;

// An exclusive lock (flock) on a small file, held by this object. Two runs
// that each find no sealing key in the secret store (the window's plug-in
// check and check --notify, started together on the first plug-in) make
// their key under it one after the other, so that the second finds the
// first one's key instead of replacing it.
//
// Another run's lock is waited for with the one wait: the window lives on
// and a stop ends the wait at once. The blocking flock runs in a helper
// thread meanwhile; one that gets the lock after its wait has ended lets it
// go at once.
class KeyLock
{
public:
    KeyLock();
    ~KeyLock();
    KeyLock(const KeyLock &) = delete;
    KeyLock &operator=(const KeyLock &) = delete;

    // Takes the lock on `path` (made, readable by the user alone, where it
    // is missing), waiting at most timeoutMs for another holder. False, with
    // the reason in `error`, when it cannot be made or was not got in time.
    bool take(const QString &path, Waiting &waiting, int timeoutMs, QString &error);

private:
    struct Attempt;
    std::shared_ptr<Attempt> m_attempt;
};

} // namespace corvane
