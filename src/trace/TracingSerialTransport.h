#pragma once

#include "common/Sha256.h"

#include <QByteArray>
#include "device/PortDiscovery.h"
#include "device/SerialTransport.h"

#include <QList>

#include <array>
#include <memory>
#include <optional>

namespace corvane {

class Trace;

// The detector's port with every exchange written into a trace: opens,
// frames out, bytes in (also those a purge drops, which the detector did
// send), drains and closes, each with its time. The data frames of an
// image are one event: their count, the first and the last frame, and the
// SHA-256 of the content they carried, so that a 3 MB write stays a few
// hundred bytes of trace and costs a hash per frame.
//
// Events (see README, "Recording a trace"):
//   open      port, ok; error and exists (whether the path was there) when it failed
//   out       size, hex (trailing zero bytes left out), ok; us when it failed (but for a data frame)
//   data      kind, byte1, frames, bytes, sha256, numbering, first, last, us
//   in        asked, got (-1: the port failed), us (time waited), hex; dropped: a purge took them
//   drain     result (empty, full, gone), us
//   configure ok
//   close
class TracingSerialTransport : public SerialTransport
{
public:
    TracingSerialTransport(std::unique_ptr<SerialTransport> inner, Trace &trace);
    ~TracingSerialTransport() override;

    bool open(const QString &path) override;
    bool configure() override;
    void purgeInput() override;
    bool writeFrame(const char *data, int size) override;
    void contentFollows(const QByteArray &content, const QByteArray &sha256) override;
    Drain drainOutput() override;
    qint64 read(char *buf, qint64 n, int timeoutMs) override;
    void close() override;
    bool isOpen() const override { return m_inner->isOpen(); }
    int handle() const override { return m_inner->handle(); }

    SerialTransport &inner() { return *m_inner; }

private:
    // The data frames written since the last other event.
    struct DataRun
    {
        int frames = 0;
        char kind = 0;
        char byte1 = 0;
        bool numbering = true;
        qint64 startedAt = 0;
        std::array<char, 64> first{};
        std::array<char, 64> last{};
        // While every frame so far carried the announced content where it
        // belongs, nothing is hashed or copied per frame: the content's own
        // SHA-256 stands. Otherwise each payload is hashed as it goes, the
        // last one held back until the closing packet says where it ends.
        bool announced = false;
        Sha256 content; // every payload but the last one's
    };
    void leaveAnnounced();
    void endDataRun(const char *closing = nullptr);
    void traceFrame(qint64 startedAt, const char *data, int size, bool ok, bool timed);

    std::unique_ptr<SerialTransport> m_inner;
    Trace &m_trace;
    DataRun m_run;
    QByteArray m_content; // announced by contentFollows(), until its data frames end
    QByteArray m_contentSha256;
};

// The port search with its findings written into a trace whenever they
// change: the list of ports, each with its hardware ID. A detector that goes
// away and comes back (a restart after new firmware) shows here.
//   ports     ports: [{path, id}]
class TracingPortEnumerator : public PortEnumerator
{
public:
    TracingPortEnumerator(std::unique_ptr<PortEnumerator> inner, Trace &trace);

    QList<PortRecord> enumerate() const override;
    bool isSearch() const override { return m_inner->isSearch(); }
    int changesHandle() const override { return m_inner->changesHandle(); }
    bool missesChanges() const override { return m_inner->missesChanges(); }

private:
    std::unique_ptr<PortEnumerator> m_inner;
    Trace &m_trace;
    mutable std::optional<QList<PortRecord>> m_last;
};

} // namespace corvane
