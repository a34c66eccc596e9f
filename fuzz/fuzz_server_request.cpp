// The reference server's request parser: a POST body decoded as the server
// decodes it and answered from a content folder of its own. The first line of
// the input may also be a --fault option.

#include "FuzzSupport.h"

#include "ServerLogic.h"

#include <QDir>
#include <QFile>

using namespace corvane;

namespace {

QString contentDir()
{
    return fuzz::scratchDir() + QStringLiteral("/content");
}

void put(const QString &name, const QByteArray &bytes)
{
    const QString path = contentDir() + u'/' + name;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
}

} // namespace

void corvane::fuzz::prepare()
{
    put(QStringLiteral("models/default/database.version"), "15122015\n");
    put(QStringLiteral("models/default/database.bin"), "CORVANE-DB 15.12.15\ndatabase");
    put(QStringLiteral("models/3/firmware.version"), "01.06\n");
    put(QStringLiteral("models/3/firmware.bin"), "CORVANE-FW 01.06\nfirmware");
    put(QStringLiteral("accounts.json"), R"({"u00000001":"secret"})");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body = fuzz::bytesOf(data, size);

    const server::DecodedRequest request = server::decodeRequest(body);
    FUZZ_CHECK(!request.kind.isEmpty());
    FUZZ_CHECK(request.kind == QStringLiteral("post") || request.kind.startsWith(u'v'));
    FUZZ_CHECK(request.has(QStringLiteral("v")) == (request.kind != QStringLiteral("post")));
    // A feedback line keeps everything after "v=4;" as its message.
    if (request.line.startsWith(QStringLiteral("v=4;")))
        FUZZ_CHECK(request.value(QStringLiteral("message")) == request.line.mid(4));

    // A fresh state each time; what an answer wrote is dropped again.
    QFile::remove(contentDir() + QStringLiteral("/feedback.jsonl"));
    server::ServerState state(contentDir());
    QString error;
    FUZZ_CHECK(state.load(error));
    const server::Answer answer = state.answer(request, false);
    FUZZ_CHECK(answer.status == 200 && !answer.body.isEmpty());
    if (request.kind == QStringLiteral("v5") || request.kind == QStringLiteral("v6")) {
        FUZZ_CHECK(answer.body.count(';') == 1);
        put(QStringLiteral("accounts.json"), R"({"u00000001":"secret"})");
    }

    const QString firstLine = QString::fromUtf8(body.left(body.indexOf('\n')));
    QString faultError;
    const auto fault = server::Fault::parse(firstLine, faultError);
    FUZZ_CHECK(fault.has_value() == faultError.isEmpty());
    return 0;
}
