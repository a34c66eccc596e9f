#include "content/SoundFlow.h"

#include "common/AppTexts.h"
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

QString errorCaption()
{
    return ContentTexts::tr("Ошибка");
}
QString warningCaption()
{
    return ContentTexts::tr("Внимание");
}

quint32 littleEndian32(const QByteArray &bytes, qsizetype at)
{
    return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 | quint32(quint8(bytes[at + 2])) << 16
         | quint32(quint8(bytes[at + 3])) << 24;
}

QString tooLargeText()
{
    return ContentTexts::tr("Звуковой файл слишком велик!\nРазмер звукового файла не должен превышать %1 байт.")
        .arg(kMaximumSoundFileSize);
}

} // namespace

std::optional<QString> wavHeaderProblem(const QByteArray &file)
{
    if (file.size() < kWavHeaderSize)
        return ContentTexts::tr("Поврежден заголовок звукового файла!");
    if (file.first(4) != "RIFF")
        return ContentTexts::tr("Загружаемый файл не является RIFF-файлом!");
    if (file.sliced(8, 4) != "WAVE")
        return ContentTexts::tr("Загружаемый файл не является WAV-файлом!");
    // Only the low bytes of the channel count and the bits per sample count.
    if (quint8(file[22]) != 1)
        return ContentTexts::tr("Загружаемый файл должен быть одноканальным (моно)!");
    if (quint8(file[34]) != 8)
        return ContentTexts::tr("Загружаемый файл должен быть 8-и битным!");
    if (littleEndian32(file, 24) != 8000)
        return ContentTexts::tr("Загружаемый файл закодирован с неверной частотой!\nЧастота должна быть 8кГц.");
    return std::nullopt;
}

bool CheckWavHeader(Frontend &frontend, const QByteArray &file)
{
    if (const auto problem = wavHeaderProblem(file)) {
        frontend.messageBox(*problem, errorCaption(), Frontend::Icon::Error);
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
        frontend.setStatus(ContentTexts::tr("Сбой при подключении к устройству"));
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
        frontend.messageBox(tooLargeText(), errorCaption(), Frontend::Icon::Error);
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
    const TransferResult result = TransferBlock(link.transport(), frontend, content, proto::kKindSound, number,
        ContentTexts::tr("Сбой при загрузке звукового файла в прибор. Проверьте подключение."));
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
    frontend.setStatus(ContentTexts::tr("Загрузка звуковых файлов"));

    TSoundInfo info;
    if (!selection.LoadSoundList(places.catalogue, info)) {
        frontend.messageBox(
            ContentTexts::tr("Файл со звуковыми настройками не обнаружен!"), errorCaption(), Frontend::Icon::Error);
        frontend.setStatus(ContentTexts::tr("Звуковые файлы не были обнаружены"));
        return SoundRunOutcome::NoCatalogue;
    }

    selection.selectSounds(info);
    if (link.cancelled())
        return SoundRunOutcome::Cancelled;
    const qsizetype ticked = info.Selected.count(true);
    if (ticked == 0) {
        frontend.messageBox(
            ContentTexts::tr("Вы не выбрали ни одного звукового файла!"), warningCaption(), Frontend::Icon::Warning);
        frontend.setStatus(ContentTexts::tr("Не было выбрано ни одного звукового файла"));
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
            frontend.messageBox(ContentTexts::tr("В папке со звуками отсутствует выбранный файл %1.")
                                    .arg(path.isEmpty() ? soundFileName(name) : path),
                                warningCaption(), Frontend::Icon::Warning);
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
            frontend.messageBox(
                ContentTexts::tr("Прибор не подтвердил запись звуков.\nПроверьте подключение и повторите загрузку."),
                errorCaption(), Frontend::Icon::Error);
            frontend.setStatus(ContentTexts::tr("Прибор не подтвердил запись звуков"));
            return SoundRunOutcome::NotConfirmed;
        }
    }
    if (loaded == ticked) {
        frontend.setStatus(ContentTexts::tr("Звуки загружены успешно"));
        return SoundRunOutcome::AllLoaded;
    }
    frontend.setStatus(ContentTexts::tr("Загружены не все звуки"));
    return SoundRunOutcome::NotAllLoaded;
}

} // namespace corvane
