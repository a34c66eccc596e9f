// sounds and load-sounds: the catalogue's voice prompts.

#include "cli/CliText.h"
#include "cli/Command.h"
#include "cli/JsonOutput.h"
#include "cli/TerminalFrontend.h"
#include "content/RegularFile.h"
#include "device/DeviceLink.h"
#include "engine/Session.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace corvane::cli {

namespace {

// Whether a catalogue entry's WAV file is there and would be taken.
struct SoundFileState
{
    // Goes into the JSON untranslated, and commandSounds compares it with "ok" to decide the exit
    // code, so a changed spelling changes both.
    QString key;     // "ok", "missing", "unreadable", "refused", "too-large"
    QString text;    // for a person: "ok", or what is wrong
    // A path that could be worked out is kept even when no file is there, so "missing" can come
    // with a path.
    QString path;    // empty when there is none
};

// The checks run in order and the first problem found is the one reported: presence, then reading,
// then the header, then the size. A file with a refused header that is also too large is therefore
// "refused".
SoundFileState soundFileState(const QString &soundsDir, const QString &name)
{
    const QString path = soundFilePath(soundsDir, name);
    // With no path to show, the message falls back on the file name made from the catalogue's
    // name.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {u"missing"_s, Cli::tr("missing: %1").arg(path.isEmpty() ? soundFileName(name) : path), path};
    QByteArray header;
    QString error;
    // Only the header is asked for: the checks here need none of the sound data.
    if (readRegularFile(path, kWavHeaderSize, header, error) != FileRead::Read)
        return {u"unreadable"_s, Cli::tr("unreadable: %1").arg(error), path};
    // The problem text may span lines, but it becomes one cell of a table row, so its line breaks
    // turn into spaces.
    if (const auto problem = wavHeaderProblem(header))
        return {u"refused"_s, QString(*problem).replace(u'\n', u' '), path};
    // A file of exactly kMaximumSoundFileSize bytes still passes.
    if (QFileInfo(path).size() > kMaximumSoundFileSize)
        return {u"too-large"_s, Cli::tr("too large: more than %1 bytes").arg(kMaximumSoundFileSize), path};
    return {u"ok"_s, Cli::tr("ok"), path};
}

// The catalogue, or why it cannot be read (on standard error).
bool readCatalogue(Context &ctx, TSoundInfo &info)
{
    // A folder or an unreadable file given for the catalogue would read as
    // one without sounds: the person who named it is told instead.
    const QFileInfo given(ctx.sounds.catalogue);
    // A path that does not exist is let through here; readSoundCatalogue then fails on it and the
    // message below is given.
    if (given.exists() && (!given.isFile() || !given.isReadable())) {
        const QString text = given.isFile() ? Cli::tr("cannot read the catalogue %1").arg(ctx.sounds.catalogue)
                                            : Cli::tr("the catalogue %1 is not a file").arg(ctx.sounds.catalogue);
        warn(text);
        failWith(ctx, error::file, text);
        return false;
    }
    if (readSoundCatalogue(ctx.sounds.catalogue, info))
        return true;
    ctx.frontend.messageBox(Cli::tr("Файл со звуковыми настройками не обнаружен!"), Cli::tr("Ошибка"),
                            Frontend::Icon::Error);
    const QString text = Cli::tr("no catalogue at %1").arg(ctx.sounds.catalogue);
    warn(text);
    failWith(ctx, error::file, text);
    return false;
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
        // Numbers, Names and Selected run in parallel: one index means the same sound in each.
        // Bits are only set here, never cleared.
        for (qsizetype i = 0; i < info.size(); ++i) {
            if (m_all || m_numbers.contains(info.Numbers.at(i)))
                info.Selected.setBit(i);
        }
        // With --all the list of numbers is empty, as commandLoadSounds refuses both together, so
        // nothing is unknown then. The list is not reset between calls: a second call would add
        // the same numbers again.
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
    if (!readCatalogue(ctx, info))
        return Failed;
    // The longest name sets the width of the name column, so it has to be known before the first
    // row is made.
    qsizetype width = 0;
    for (const QString &name : std::as_const(info.Names))
        width = qMax(width, name.size());
    // Stays true for an empty catalogue, which therefore counts as success.
    bool allReady = true;
    QString text = Cli::tr("catalogue %1, sounds in %2\n").arg(ctx.sounds.catalogue, places.soundsDir);
    if (info.size() == 0)
        text += Cli::tr("no sounds\n");
    QJsonArray list;
    for (qsizetype i = 0; i < info.size(); ++i) {
        const SoundFileState state = soundFileState(places.soundsDir, info.Names.at(i));
        allReady = allReady && state.key == u"ok"_s;
        // The number is right-aligned in two columns; the negative width aligns the name to the
        // left.
        text += u"%1  %2  %3\n"_s.arg(info.Numbers.at(i), 2)
                    .arg(printable(info.Names.at(i)), -int(width))
                    .arg(printable(state.text));
        list.append(QJsonObject{{u"number"_s, info.Numbers.at(i)},
                                {u"name"_s, info.Names.at(i)},
                                {u"file"_s, textOrNull(state.path)},
                                {u"state"_s, state.key},
                                {u"problem"_s, state.key == u"ok"_s ? QJsonValue(QJsonValue::Null)
                                                                    : QJsonValue(state.text)}});
    }
    if (ctx.json) {
        printJson(ctx, jsonLine({{u"catalogue"_s, ctx.sounds.catalogue},
                                 {u"soundsDir"_s, places.soundsDir},
                                 {u"sounds"_s, list},
                                 {u"allReady"_s, allReady}}));
    } else {
        print(stdout, text);
    }
    // One sound that is not "ok" makes the command fail, though the whole list has been printed; a
    // script can test the exit code alone.
    return allReady ? Success : Failed;
}

int commandLoadSounds(Context &ctx)
{
    const QStringList numbers = ctx.args.mid(1);
    // True when both or neither are given: --all with "3" is true == true, no --all and no number
    // is false == false. Exactly one of the two gets past.
    if (ctx.allSounds == !numbers.isEmpty()) {
        const QString text = Cli::tr("usage: corvane-cli [options] load-sounds (--all | N ...)");
        warn(text);
        return failWith(ctx, error::usage, text, BadUsage);
    }
    QList<int> wanted;
    for (const QString &text : numbers) {
        bool ok = false;
        const int number = text.toInt(&ok);
        // toInt takes "+5" as 5, so the plus sign is refused separately; a minus sign already
        // falls below the range.
        if (!ok || number < kFirstSoundNumber || number > kLastSoundNumber || text.startsWith(u'+')) {
            const QString why = Cli::tr("'%1' is not a sound number (1 to 64)").arg(text);
            warn(why);
            return failWith(ctx, error::usage, why, BadUsage);
        }
        // A repeated number is kept once: "7 07 7" gives a single 7.
        if (!wanted.contains(number))
            wanted.append(number);
    }
    // Every number is checked against the catalogue before the detector is
    // touched: one that is not there is a wrong argument, and nothing is written.
    TSoundInfo catalogue;
    if (!readCatalogue(ctx, catalogue))
        return Failed;
    QStringList unknown;
    for (const int number : std::as_const(wanted)) {
        if (!catalogue.Numbers.contains(number))
            unknown.append(QString::number(number));
    }
    if (!unknown.isEmpty()) {
        const QString text = Cli::tr("sound %1 is not in the catalogue %2; nothing was written")
                                 .arg(unknown.join(u", "_s), ctx.sounds.catalogue);
        warn(text);
        return failWith(ctx, error::usage, text, BadUsage);
    }

    if (!connectDetector(ctx))
        return Failed;
    ctx.frontend.setPhase(Cli::tr("sounds"));
    // Compared after the run: a higher count means the detector was identified again meanwhile,
    // and only then does the JSON show what it holds.
    const int identificationsBefore = ctx.identifications;
    ArgumentSelection selection(ctx.allSounds, wanted);
    // The selection reads the catalogue file again, so it may differ from the one checked above.
    // Numbers that have gone since then turn up in unknown().
    const auto outcome = ctx.session().loadSounds(selection, ctx.soundPlaces());
    explainOpenFailure(ctx.session().link());
    for (const int number : selection.unknown())
        warn(Cli::tr("sound %1 is not in the catalogue %2").arg(number).arg(ctx.sounds.catalogue));
    // Stopped after a sound went out whole: the last word says so.
    const DeviceLink::DetectorState state = ctx.session().link().detectorState();
    // Only the written state is set here; the run still goes on to the failure return below.
    if (outcome == SoundRunOutcome::Cancelled
        && (state == DeviceLink::DetectorState::Confirming || state == DeviceLink::DetectorState::NotConfirmed))
        ctx.written = Context::Written::NotConfirmed;
    if (outcome == SoundRunOutcome::NotConfirmed) {
        ctx.written = Context::Written::NotConfirmed;
        return failWith(ctx, error::notConfirmed);
    }
    // A run that loaded everything selected still fails when a requested number was not found in
    // the second reading. That case ends as writeFailed, as do the outcomes not named here, a
    // cancelled run among them.
    if (outcome != SoundRunOutcome::AllLoaded || !selection.unknown().isEmpty()) {
        if (outcome == SoundRunOutcome::DetectorChanged)
            return failWith(ctx, error::detectorChanged);
        if (outcome == SoundRunOutcome::Unreadable || outcome == SoundRunOutcome::NoCatalogue)
            return failWith(ctx, error::file);
        return failWith(ctx, error::writeFailed);
    }
    ctx.written = Context::Written::Confirmed;
    if (ctx.json) {
        // Built from the first reading of the catalogue and in its order, not the order typed: "5
        // 2" with a catalogue listing 2 before 5 gives [2, 5].
        QJsonArray written;
        for (qsizetype i = 0; i < catalogue.size(); ++i) {
            if (ctx.allSounds || wanted.contains(catalogue.Numbers.at(i)))
                written.append(catalogue.Numbers.at(i));
        }
        printJson(ctx, jsonLine({{u"sounds"_s, written},
                                 {u"confirmed"_s, true},
                                 {u"detector"_s, ctx.identifications > identificationsBefore
                                                     ? QJsonValue(holdsJson(ctx.shown))
                                                     : QJsonValue(QJsonValue::Null)}}));
    }
    return Success;
}

} // namespace corvane::cli
