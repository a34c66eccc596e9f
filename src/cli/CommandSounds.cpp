// sounds and load-sounds: the catalogue's voice prompts.

#include "cli/Command.h"
#include "cli/TerminalFrontend.h"
#include "content/RegularFile.h"
#include "device/DeviceLink.h"
#include "engine/Session.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace corvane::cli {

namespace {

// Whether a catalogue entry's WAV file is there and would be taken: "ok", or
// what is wrong with it.
QString soundFileState(const QString &soundsDir, const QString &name)
{
    const QString path = soundFilePath(soundsDir, name);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return u"missing: %1"_s.arg(path.isEmpty() ? soundFileName(name) : path);
    QByteArray header;
    QString error;
    if (readRegularFile(path, kWavHeaderSize, header, error) != FileRead::Read)
        return u"unreadable: %1"_s.arg(error);
    if (const auto problem = wavHeaderProblem(header))
        return QString(*problem).replace(u'\n', u' ');
    if (QFileInfo(path).size() > kMaximumSoundFileSize)
        return u"too large: more than %1 bytes"_s.arg(kMaximumSoundFileSize);
    return u"ok"_s;
}

// The terminal's selection: every sound with --all, else the numbers given.
class ArgumentSelection : public SoundSelection
{
public:
    ArgumentSelection(bool all, QList<int> numbers)
        : m_all(all)
        , m_numbers(std::move(numbers))
    {
    }
    bool LoadSoundList(const QString &path, TSoundInfo &info) override { return readSoundCatalogue(path, info); }
    void selectSounds(TSoundInfo &info) override
    {
        for (qsizetype i = 0; i < info.size(); ++i) {
            if (m_all || m_numbers.contains(info.Numbers.at(i)))
                info.Selected.setBit(i);
        }
        for (const int number : std::as_const(m_numbers)) {
            if (!info.Numbers.contains(number))
                m_unknown.append(number);
        }
    }
    const QList<int> &unknown() const { return m_unknown; }

private:
    bool m_all;
    QList<int> m_numbers;
    QList<int> m_unknown;
};

} // namespace

int commandSounds(Context &ctx)
{
    const SoundPlaces places = ctx.soundPlaces();
    TSoundInfo info;
    if (!readSoundCatalogue(places.catalogue, info)) {
        ctx.frontend.messageBox(u"Файл со звуковыми настройками не обнаружен!"_s, u"Ошибка"_s, Frontend::Icon::Error);
        print(stderr, u"corvane-cli: no catalogue at %1\n"_s.arg(places.catalogue));
        return Failed;
    }
    print(stdout, u"catalogue %1, sounds in %2\n"_s.arg(places.catalogue, places.soundsDir));
    if (info.size() == 0)
        print(stdout, u"no sounds\n"_s);
    qsizetype width = 0;
    for (const QString &name : std::as_const(info.Names))
        width = qMax(width, name.size());
    bool allReady = true;
    for (qsizetype i = 0; i < info.size(); ++i) {
        const QString state = soundFileState(places.soundsDir, info.Names.at(i));
        allReady = allReady && state == u"ok"_s;
        print(stdout, u"%1  %2  %3\n"_s.arg(info.Numbers.at(i), 2)
                          .arg(printable(info.Names.at(i)), -int(width))
                          .arg(printable(state)));
    }
    return allReady ? Success : Failed;
}

int commandLoadSounds(Context &ctx)
{
    const QStringList numbers = ctx.args.mid(1);
    if (ctx.allSounds == !numbers.isEmpty()) {
        print(stderr, u"corvane-cli: usage: corvane-cli [options] load-sounds (--all | N ...)\n"_s);
        return BadUsage;
    }
    QList<int> wanted;
    for (const QString &text : numbers) {
        bool ok = false;
        const int number = text.toInt(&ok);
        if (!ok || number < kFirstSoundNumber || number > kLastSoundNumber || text.startsWith(u'+')) {
            print(stderr, u"corvane-cli: '%1' is not a sound number (1 to 64)\n"_s.arg(text));
            return BadUsage;
        }
        if (!wanted.contains(number))
            wanted.append(number);
    }

    if (!connectDetector(ctx))
        return Failed;
    ArgumentSelection selection(ctx.allSounds, wanted);
    const auto outcome = ctx.session().loadSounds(selection, ctx.soundPlaces());
    explainOpenFailure(ctx.session().link());
    for (const int number : selection.unknown())
        print(stderr, u"corvane-cli: sound %1 is not in the catalogue %2\n"_s.arg(number).arg(ctx.sounds.catalogue));
    return outcome == SoundRunOutcome::AllLoaded && selection.unknown().isEmpty() ? Success : Failed;
}

} // namespace corvane::cli
