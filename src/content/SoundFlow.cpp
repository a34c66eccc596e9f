#include "content/SoundFlow.h"

#include "common/Frontend.h"
#include "content/RegularFile.h"
#include "device/DeviceLink.h"
#include "device/DeviceProtocol.h"
#include "device/Transfer.h"
#include "history/WriteHistory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

const QString kErrorCaption = u"Ошибка"_s;
const QString kWarningCaption = u"Внимание"_s;

quint32 littleEndian32(const QByteArray &bytes, qsizetype at)
{
    return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 | quint32(quint8(bytes[at + 2])) << 16
         | quint32(quint8(bytes[at + 3])) << 24;
}

QString tooLargeText()
{
    return u"Звуковой файл слишком велик!\nРазмер звукового файла не должен превышать %1 байт."_s.arg(
        kMaximumSoundFileSize);
}

} // namespace

std::optional<QString> wavHeaderProblem(const QByteArray &file)
{
    if (file.size() < kWavHeaderSize)
        return u"Поврежден заголовок звукового файла!"_s;
    if (file.first(4) != "RIFF")
        return u"Загружаемый файл не является RIFF-файлом!"_s;
    if (file.sliced(8, 4) != "WAVE")
        return u"Загружаемый файл не является WAV-файлом!"_s;
    // Only the low bytes of the channel count and the bits per sample count.
    if (quint8(file[22]) != 1)
        return u"Загружаемый файл должен быть одноканальным (моно)!"_s;
    if (quint8(file[34]) != 8)
        return u"Загружаемый файл должен быть 8-и битным!"_s;
    if (littleEndian32(file, 24) != 8000)
        return u"Загружаемый файл закодирован с неверной частотой!\nЧастота должна быть 8кГц."_s;
    return std::nullopt;
}

bool CheckWavHeader(Frontend &frontend, const QByteArray &file)
{
    if (const auto problem = wavHeaderProblem(file)) {
        frontend.messageBox(*problem, kErrorCaption, Frontend::Icon::Error);
        return false;
    }
    return true;
}

QString soundFilePath(const QString &soundsDir, const QString &name)
{
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.contains(QChar(0)))
        return {};
    const QString fileName = soundFileName(name);
    const QString exact = soundsDir + u'/' + fileName;
    const QFileInfo exactInfo(exact);
    if (exactInfo.exists() || exactInfo.isSymLink())
        return exact;
    // Catalogues and prompt folders come from a system where letter case
    // does not count in file names: take the one entry that differs only in
    // case. Two or more would be a guess; the name is then not found.
    QString found;
    const QStringList entries =
        QDir(soundsDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &entry : entries) {
        if (entry.compare(fileName, Qt::CaseInsensitive) != 0)
            continue;
        if (!found.isEmpty())
            return exact;
        found = entry;
    }
    return found.isEmpty() ? exact : soundsDir + u'/' + found;
}

QString soundFileName(const QString &name)
{
    return name + u".wav"_s;
}

SoundSendOutcome SendSoundFile(DeviceLink &link, const QString &path, std::uint8_t number)
{
    Frontend &frontend = link.frontend();
    if (!link.OpenComPort()) {
        frontend.setStatus(u"Сбой при подключении к устройству"_s);
        return SoundSendOutcome::Failed;
    }
    link.ConfigureComPort();

    QByteArray content;
    QString error;
    frontend.progressShow();
    // One byte past the limit tells a file that is too large from one that
    // just fits, without holding more of it.
    const FileRead read = readRegularFile(path, kMaximumSoundFileSize + 1, content, error);
    frontend.progressHide();
    if (read != FileRead::Read) {
        frontend.errorReport(error);
        return SoundSendOutcome::Unreadable;
    }

    if (!CheckWavHeader(frontend, content))
        return SoundSendOutcome::Failed;
    if (content.size() > kMaximumSoundFileSize) {
        frontend.messageBox(tooLargeText(), kErrorCaption, Frontend::Icon::Error);
        return SoundSendOutcome::Failed;
    }

    // History: the write is recorded where it ends, whichever way. A sound
    // that went out whole is "not confirmed" until the run's confirmation
    // (see WriteHistory).
    const auto recorded = [&](SoundSendOutcome outcome, WriteRecord::Outcome kept, const QByteArray &sha256 = {}) {
        recordWrite(link, {u"sound"_s, QFileInfo(path).completeBaseName(), number, path, {}, &content, kept, sha256});
        return outcome;
    };
    DeviceWrite write(link);
    if (write.refusal() == DeviceWrite::Refusal::Cancelled)
        return recorded(SoundSendOutcome::Cancelled, WriteRecord::Outcome::Cancelled);
    if (write.refusal() == DeviceWrite::Refusal::DetectorChanged)
        return recorded(SoundSendOutcome::DetectorChanged, WriteRecord::Outcome::Failed);
    const TransferResult result =
        TransferBlock(link.transport(), frontend, content, proto::kKindSound, number,
                      u"Сбой при загрузке звукового файла в прибор. Проверьте подключение."_s);
    // A sound whose closing packet did not go out is unfinished in the
    // detector: it does not count as loaded.
    const bool whole = result.data && result.closing;
    write.wentOut(whole);
    return whole ? recorded(SoundSendOutcome::Loaded, WriteRecord::Outcome::NotConfirmed, result.sha256)
                 : recorded(SoundSendOutcome::Failed, WriteRecord::Outcome::Failed, result.sha256);
}

SoundPlaces defaultSoundPlaces()
{
    return {QDir(QCoreApplication::applicationDirPath()).filePath(u"Sounds.ini"_s),
            QDir::current().filePath(u"Sounds"_s)};
}

QString soundsFolderFor(const QString &catalogue)
{
    const QString here = QDir::current().filePath(u"Sounds"_s);
    if (QFileInfo(here).isDir())
        return here;
    return QFileInfo(catalogue).absoluteDir().filePath(u"Sounds"_s);
}

SoundRunOutcome loadSounds(DeviceLink &link, SoundSelection &selection, const SoundPlaces &places)
{
    Frontend &frontend = link.frontend();
    frontend.setStatus(u"Загрузка звуковых файлов"_s);

    TSoundInfo info;
    if (!selection.LoadSoundList(places.catalogue, info)) {
        frontend.messageBox(u"Файл со звуковыми настройками не обнаружен!"_s, kErrorCaption, Frontend::Icon::Error);
        frontend.setStatus(u"Звуковые файлы не были обнаружены"_s);
        return SoundRunOutcome::NoCatalogue;
    }

    selection.selectSounds(info);
    if (link.cancelled())
        return SoundRunOutcome::Cancelled;
    const qsizetype ticked = info.Selected.count(true);
    if (ticked == 0) {
        frontend.messageBox(u"Вы не выбрали ни одного звукового файла!"_s, kWarningCaption, Frontend::Icon::Warning);
        frontend.setStatus(u"Не было выбрано ни одного звукового файла"_s);
        return SoundRunOutcome::NothingSelected;
    }

    qsizetype loaded = 0;
    for (qsizetype i = 0; i < info.size(); ++i) {
        if (!info.Selected.testBit(i))
            continue;
        const QString &name = info.Names.at(i);
        const QString path = soundFilePath(places.soundsDir, name);
        if (path.isEmpty() || !QFileInfo(path).isFile()) {
            // The path looked in, so that a wrong folder shows; a name that
            // is itself a path was looked for nowhere.
            frontend.messageBox(u"В папке со звуками отсутствует выбранный файл %1."_s.arg(path.isEmpty() ? soundFileName(name)
                                                                                                           : path),
                                kWarningCaption, Frontend::Icon::Warning);
            continue;
        }
        frontend.setStatus(name);
        const SoundSendOutcome outcome = SendSoundFile(link, path, std::uint8_t(info.Numbers.at(i) & 0xFF));
        // The status keeps the sound's name: it tells which file stopped the run.
        if (outcome == SoundSendOutcome::Unreadable)
            return SoundRunOutcome::Unreadable;
        if (outcome == SoundSendOutcome::Cancelled || link.cancelled())
            return SoundRunOutcome::Cancelled;
        // The rest would go to the device that took the detector's place.
        if (outcome == SoundSendOutcome::DetectorChanged)
            return SoundRunOutcome::DetectorChanged;
        if (outcome == SoundSendOutcome::Loaded)
            ++loaded;
    }

    // The detector says once, after the last sound, that it took them: it
    // answers again as itself. One pulled out in the middle of the run has
    // been told of already (that sound's box), and is not waited for.
    if (loaded > 0 && (loaded == ticked || !link.portGone())) {
        switch (link.confirmWrite(DeviceLink::kConfirmSoundsMs, {}, false)) {
        case DeviceLink::Confirmation::Confirmed:
            break;
        case DeviceLink::Confirmation::Stopped:
            return SoundRunOutcome::Cancelled;
        case DeviceLink::Confirmation::NotConfirmed:
        case DeviceLink::Confirmation::Replaced:
            frontend.messageBox(u"Прибор не подтвердил запись звуков.\nПроверьте подключение и повторите загрузку."_s,
                                kErrorCaption, Frontend::Icon::Error);
            frontend.setStatus(u"Прибор не подтвердил запись звуков"_s);
            return SoundRunOutcome::NotConfirmed;
        }
    }
    if (loaded == ticked) {
        frontend.setStatus(u"Звуки загружены успешно"_s);
        return SoundRunOutcome::AllLoaded;
    }
    frontend.setStatus(u"Загружены не все звуки"_s);
    return SoundRunOutcome::NotAllLoaded;
}

} // namespace corvane
