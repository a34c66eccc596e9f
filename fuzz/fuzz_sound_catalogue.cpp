// The sound catalogue (Sounds.ini): the bytes written to a file and read back
// by readSoundCatalogue, as the selection window and corvane-cli read it.

#include "FuzzSupport.h"

#include "content/SoundCatalogue.h"
#include "content/SoundFlow.h"

#include <QFile>

#include <algorithm>

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const QString path = fuzz::scratchDir() + QStringLiteral("/Sounds.ini");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            std::abort();
    }

    TSoundInfo info;
    FUZZ_CHECK(readSoundCatalogue(path, info));
    FUZZ_CHECK(info.Paths.size() == info.size() && info.Numbers.size() == info.size()
               && info.Selected.size() == info.size());
    FUZZ_CHECK(info.size() <= kLastSoundNumber);
    int previous = 0;
    for (qsizetype i = 0; i < info.size(); ++i) {
        FUZZ_CHECK(info.Numbers[i] > previous && info.Numbers[i] <= kLastSoundNumber);
        previous = info.Numbers[i];
        FUZZ_CHECK(!info.Names[i].isEmpty());
        FUZZ_CHECK(info.Names[i].size() <= SoundCatalogueReader::kMaximumValueLength);
        FUZZ_CHECK(info.Paths[i].size() <= SoundCatalogueReader::kMaximumValueLength);
        FUZZ_CHECK(!info.Selected.testBit(i));
        // A name never leads out of the sounds folder.
        const QString soundPath = soundFilePath(QStringLiteral("/sounds"), info.Names[i]);
        if (!soundPath.isEmpty())
            FUZZ_CHECK(soundPath.startsWith(QStringLiteral("/sounds/")) && soundPath.count(u'/') == 2
                       && !soundPath.contains(QChar(0)));
        soundFileName(info.Names[i]);
    }

    // The same bytes fed in pieces of other sizes give the same entries: the
    // reader keeps no state that depends on where a piece ends.
    SoundCatalogueReader reader;
    std::size_t at = 0;
    for (std::size_t piece = 1; at < size; piece = piece * 3 % 61 + 1) {
        const std::size_t take = std::min(piece, size - at);
        reader.feed(QByteArrayView(bytes.constData() + at, qsizetype(take)));
        at += take;
    }
    TSoundInfo pieces;
    reader.finish(pieces);
    FUZZ_CHECK(pieces.Numbers == info.Numbers && pieces.Names == info.Names && pieces.Paths == info.Paths);
    return 0;
}
