#pragma once

#include "DetectorSimProcess.h"
#include "TestUtil.h"

#include <QJsonObject>

namespace corvane::test {

// corvane-detector-sim on a pseudo-terminal, published at link(); its
// journal and stored images in a temporary folder. Started on construction.
class SimulatedDetector
{
public:
    explicit SimulatedDetector(const QStringList &extraArgs = {})
        : m_sim(binPath("corvane-detector-sim"))
    {
        m_ready = m_sim.start(extraArgs);
    }
    // Another device published at `link`, where another detector was (or
    // still is): the port's path now leads to this one.
    SimulatedDetector(const QStringList &extraArgs, const QString &link)
        : m_sim(binPath("corvane-detector-sim"))
    {
        m_sim.setLink(link);
        m_ready = m_sim.start(extraArgs);
    }

    bool ready() const { return m_ready; }
    QString link() const { return m_sim.link(); }
    QString journalPath() const { return m_sim.journalPath(); }
    QString stateDir() const { return m_sim.stateDir(); }
    QString storedPath(const QString &name) const { return m_sim.storedPath(name); }
    QString ptyPath() const { return m_sim.ptyPath(); }
    sim::DetectorSimProcess &process() { return m_sim; }

    bool unplug() { return m_sim.unplug(); }
    bool plugBack() { return m_sim.plugBack(); }

    QList<QJsonObject> journal() const { return m_sim.journal(); }
    QList<QJsonObject> journalOf(const char *key) const { return m_sim.journalWith(QLatin1String(key)); }
    int infoRequests() const { return m_sim.infoRequests(); }
    // The frames it has received, by kind ("info", "data", "unknown" …), as
    // far as it journals them: a detector journals its info requests and
    // frames it does not know, another board (--board) every frame.
    QStringList frames() const
    {
        QStringList kinds;
        for (const QJsonObject &line : journalOf("frame"))
            kinds.append(line.value(QStringLiteral("frame")).toString());
        return kinds;
    }

    // The simulator journals an exchange just after it has answered, so a
    // test that has its answer may still be ahead of the journal: these wait
    // until at least `count` lines are there, then return what is there.
    int waitForInfoRequests(int count) const
    {
        waitFor([&] { return infoRequests() >= count; });
        return infoRequests();
    }
    QList<QJsonObject> waitForTransfers(int count) const
    {
        m_sim.waitForJournal(QStringLiteral("transfer"), count, 10000);
        return journalOf("transfer");
    }

private:
    sim::DetectorSimProcess m_sim;
    bool m_ready = false;
};

} // namespace corvane::test
