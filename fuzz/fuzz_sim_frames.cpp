// The detector simulator's side of the wire: the byte stream the program
// writes, cut into reads of varying size, assembled into frames, classified
// and followed through transfers as the simulator does; every journal line
// it would write must be valid JSON. The first input byte sets the read
// sizes.

#include "FuzzSupport.h"

#include "FrameAssembler.h"
#include "Journal.h"
#include "SimProtocol.h"
#include "TransferTracker.h"
#include "device/DeviceProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace corvane;
using namespace corvane::sim;

namespace {

void checkJson(const QByteArray &line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError && document.isObject());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int step = data[0] % 97 + 1;
    const char *stream = reinterpret_cast<const char *>(data + 1);
    const qsizetype total = qsizetype(size - 1);

    std::int64_t dataPackets = 0;
    std::int64_t reported = 0;
    TransferTracker tracker([&](TransferReport &&report) {
        FUZZ_CHECK(report.packets >= 0);
        reported += report.packets;
        if (report.closed && report.length)
            FUZZ_CHECK(report.content.size() <= qsizetype(*report.length));
        if (report.lengthOk)
            FUZZ_CHECK(report.content.size() == qsizetype(*report.length));
        databaseTag(report.content);
        firmwareTag(report.content);
        checkJson(transferLine(report));
    });
    FrameAssembler assembler;
    qsizetype frames = 0;
    for (qsizetype at = 0; at < total; at += step) {
        const qsizetype chunk = qMin<qsizetype>(step, total - at);
        assembler.feed(stream + at, chunk, [&](const std::uint8_t *frame) {
            ++frames;
            switch (classifyFrame(frame)) {
            case FrameType::Data:
                tracker.dataPacket(frame);
                ++dataPackets;
                break;
            case FrameType::Closing:
                tracker.closingPacket(frame);
                break;
            case FrameType::Info:
                checkJson(infoLine(true, proto::kInfoAnswerSize,
                                   zeroFilled(frame, proto::kHeaderSize, proto::kFrameSize)));
                break;
            case FrameType::Unknown:
                checkJson(unknownFrameLine(frame));
                break;
            }
            return true;
        });
    }
    tracker.cutOff();
    FUZZ_CHECK(frames == total / proto::kFrameSize);
    FUZZ_CHECK(assembler.pending() == total % proto::kFrameSize);
    FUZZ_CHECK(reported == dataPackets);

    // The texts of the command line and the state file: what parses, formats
    // back to a text that parses the same.
    const QString text = QString::fromUtf8(stream, total);
    if (const auto db = parseDbVersion(text))
        FUZZ_CHECK(parseDbVersion(formatDbVersion(*db)) == db);
    if (const auto fw = parseFwVersion(text))
        FUZZ_CHECK(formatFwVersion(*fw) == text);
    if (const auto plate = parsePlateVersion(text))
        FUZZ_CHECK(plate->major <= 255);
    parseModel(text);
    if (const auto serial = parseSerial(text)) {
        Identity identity;
        identity.serial = *serial;
        FUZZ_CHECK(buildInfoAnswer(identity).size() == proto::kInfoAnswerSize);
    }
    const QByteArray image = QByteArray(stream, total);
    if (const auto tag = databaseTag(image))
        FUZZ_CHECK(image.startsWith(kDatabaseTag));
    if (const auto tag = firmwareTag(image))
        FUZZ_CHECK(image.startsWith(kFirmwareTag));
    return 0;
}
