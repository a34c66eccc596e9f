#pragma once

// A pseudo-terminal published at a fixed path as a symbolic link to its
// slave: plugged in (a new pty, then the link), and unplugged (the pty
// closed first, so that the other side's writes fail, then the link).

#include <QString>

namespace corvane::sim {

class PtyLink
{
public:
    explicit PtyLink(QString link);
    ~PtyLink();
    PtyLink(const PtyLink &) = delete;
    PtyLink &operator=(const PtyLink &) = delete;

    // False with the reason in *error. Does nothing when plugged in.
    bool plugIn(QString *error);
    void unplug();

    bool pluggedIn() const { return m_master >= 0; }
    // Non-blocking; -1 while unplugged.
    int master() const { return m_master; }
    const QString &tty() const { return m_tty; }
    const QString &link() const { return m_link; }

private:
    QString m_link;
    QString m_tty;
    int m_master = -1;
    int m_slave = -1; // kept open, so that the program closing its side never hangs up ours
};

} // namespace corvane::sim
