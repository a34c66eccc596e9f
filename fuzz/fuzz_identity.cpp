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
