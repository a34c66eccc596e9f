// The detector's answer to "info": decoded as DeviceLink does, then put into
// every request line the update exchange sends, form-encoded, and read back
// by the reference server's own decoder.

#include "FuzzSupport.h"

#include "ServerLogic.h"
#include "common/CodePage.h"
#include "device/DeviceIdentity.h"
#include "device/DeviceProtocol.h"
#include "update/UpdateProtocol.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = fuzz::bytesOf(data, size);
    const auto decoded = decodeInfoAnswer(QByteArrayView(input));
    FUZZ_CHECK(decoded.has_value() == (size >= std::size_t(proto::kInfoAnswerSize)));

    // What counts as the detector: exactly 24 bytes, never the request
    // coming back, and versions that read as versions.
    const bool detector = isDetectorAnswer(QByteArrayView(input));
    if (detector) {
        FUZZ_CHECK(size == std::size_t(proto::kInfoAnswerSize));
        FUZZ_CHECK(!input.startsWith(QByteArrayView(proto::kInfoRequest, 4)) || input.count('\0') < 20);
        const QByteArray firmware = decoded->identity.FirmwareVersion;
        FUZZ_CHECK(firmware.isEmpty() || firmware.size() == 5);
        for (const char c : firmware)
            FUZZ_CHECK(c >= 0x20 && c <= 0x7E);
        const QStringList date = decoded->display.databaseVersion.split(u'.');
        FUZZ_CHECK(date.size() == 3);
        const int day = date[0].toInt();
        const int month = date[1].toInt();
        FUZZ_CHECK((day >= 1 && day <= 31 && month >= 1 && month <= 12)
                   || decoded->display.databaseVersion == QStringLiteral("0.0.200"));
    }
    if (!decoded)
        return 0;
    // Only the first 24 bytes count.
    FUZZ_CHECK(decodeInfoAnswer(QByteArrayView(input).first(proto::kInfoAnswerSize))->identity == decoded->identity);

    const DeviceIdentity &id = decoded->identity;
    FUZZ_CHECK(id.ModelCode >= 0 && id.ModelCode <= 0xFFFF);
    FUZZ_CHECK(!id.SerialNumber.contains('\0') && id.SerialNumber.size() <= 12);
    FUZZ_CHECK(!id.FirmwareVersion.contains('\0') && id.FirmwareVersion.size() <= 5);
    FUZZ_CHECK(decoded->display.serialNumber.size() == 24);
    FUZZ_CHECK(!decoded->display.model.isEmpty());

    // The lines built from it reach the server as the program meant them:
    // the texts decode to the same Unicode, pair for pair.
    const QByteArray login = "u12345678";
    const QByteArray password = "pass";
    for (const QByteArray &line : {databaseCheckLine(id, login, password), firmwareCheckLine(id, login, password),
                                   databaseDownloadLine(id, login, password),
                                   firmwareDownloadLine(id, login, password)}) {
        const server::DecodedRequest request = server::decodeRequest(formBody(line));
        FUZZ_CHECK(request.line == fromCp1251(line));
        if (!id.FirmwareVersion.contains(';') && !id.SerialNumber.contains(';') && !id.FirmwareVersion.contains('=')
            && !id.SerialNumber.contains('=')) {
            FUZZ_CHECK(request.value(QStringLiteral("model")) == QString::number(id.ModelCode));
            FUZZ_CHECK(request.value(QStringLiteral("serial")) == fromCp1251(id.SerialNumber));
            FUZZ_CHECK(request.value(QStringLiteral("version")) == fromCp1251(id.FirmwareVersion));
            FUZZ_CHECK(request.value(QStringLiteral("i")) == QString::fromLatin1(login));
        }
    }
    return 0;
}
