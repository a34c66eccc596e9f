#include "content/FileFlows.h"

#include "common/AppTexts.h"
#include "common/Frontend.h"
#include "content/RegularFile.h"
#include "device/DeviceLink.h"
#include "device/DeviceProtocol.h"
#include "device/Transfer.h"
#include "history/WriteHistory.h"

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

// The kinds' texts, shown in the language in use when they are shown.
constexpr LaterText contentText(const char *source)
{
    return {"ContentTexts", source};
}

} // namespace

const ContentFileKind &databaseFileKind()
{
    static const ContentFileKind kind{
        "database",
        contentText(QT_TRANSLATE_NOOP("ContentTexts", "Загрузка файла с базой данных в прибор")),
        2,
        3144704,
        contentText(QT_TRANSLATE_NOOP("ContentTexts", "Неправильный размер файла с базой")),
        proto::kKindDatabase,
        contentText(
            QT_TRANSLATE_NOOP("ContentTexts", "Сбой при загрузке файла с базой в прибор. Проверьте подключение.")),
        contentText(QT_TRANSLATE_NOOP("ContentTexts", "Файл с базой данных успешно загружен")),
        contentText(QT_TRANSLATE_NOOP("ContentTexts", "Ошибка при загрузке файла с базой данных")),
        contentText(QT_TRANSLATE_NOOP("ContentTexts",
            "Прибор не подтвердил запись базы данных.\nПроверьте подключение, сверьте версию базы в "
            "«О программе → Информация о приборе» и повторите загрузку.")),
        contentText(QT_TRANSLATE_NOOP("ContentTexts", "Прибор не подтвердил запись базы данных")),
        DeviceLink::kConfirmDatabaseMs,
    };
    return kind;
}

const ContentFileKind &firmwareFileKind()
{
    static const ContentFileKind kind{
        "firmware",
        contentText(QT_TRANSLATE_NOOP("ContentTexts", "Загрузка файла с прошивкой в прибор")),
        2,
        2097148,
        contentText(QT_TRANSLATE_NOOP("ContentTexts", "Неправильный размер файла с прошивкой")),
        proto::kKindFirmware,
        contentText(
            QT_TRANSLATE_NOOP("ContentTexts", "Сбой при загрузке файла с прошивкой в прибор. Проверьте подключение.")),
        contentText(QT_TRANSLATE_NOOP("ContentTexts", "Файл прошивки успешно загружен")),
        contentText(QT_TRANSLATE_NOOP("ContentTexts", "Сбой при загрузке файла прошивки")),
        contentText(QT_TRANSLATE_NOOP("ContentTexts",
            "Прибор не подтвердил запись прошивки.\nПроверьте подключение, сверьте версию прошивки в "
            "«О программе → Информация о приборе» и повторите загрузку.")),
        contentText(QT_TRANSLATE_NOOP("ContentTexts", "Прибор не подтвердил запись прошивки")),
        DeviceLink::kConfirmFirmwareMs,
    };
    return kind;
}

namespace {

// Reads the whole file, but never more than one byte past the largest size
// the kind accepts: a bigger file is refused by its size all the same, and a
// huge one must not exhaust memory first.
bool readContent(const QString &fileName, qint64 limit, QByteArray &content, QString &error)
{
    // Only a regular file is content: a FIFO would wait for a writer with the
    // port held, a device would never end.
    return readRegularFile(fileName, limit + 1, content, error) == FileRead::Read;
}

} // namespace

SendOutcome sendContentFile(DeviceLink &link, const ContentFileKind &kind, const QString &fileName)
{
    Frontend &frontend = link.frontend();
    if (!link.OpenComPort()) {
        frontend.setStatus(ContentTexts::tr("Сбой при подключении к устройству"));
        return SendOutcome::Failed;
    }
    link.ConfigureComPort();

    QByteArray content;
    QString error;
    frontend.progressShow();
    const bool read = readContent(fileName, kind.maximumSize, content, error);
    // The bar comes down whatever happened, so that a failed read does not
    // leave the busy flag set and refuse every later operation.
    frontend.progressHide();
    if (!read) {
        frontend.errorReport(error);
        return SendOutcome::Unreadable;
    }

    const qint64 length = content.size();
    if (length < kind.minimumSize || length > kind.maximumSize) {
        frontend.messageBox(kind.sizeErrorText, ContentTexts::tr("Ошибка"), Frontend::Icon::Error);
        frontend.setStatus(kind.sizeErrorText);
        return SendOutcome::Failed;
    }

    // History: the write is recorded where it ends, whichever way.
    TransferResult result;
    const auto recorded = [&](SendOutcome outcome, WriteRecord::Outcome kept) {
        recordWrite(link, {QLatin1StringView(kind.name), {}, 0, fileName, {}, &content, kept, result.sha256});
        return outcome;
    };
    {
        DeviceWrite write(link);
        if (!write.permitted())
            return write.refusal() == DeviceWrite::Refusal::Cancelled
                       ? recorded(SendOutcome::Cancelled, WriteRecord::Outcome::Cancelled)
                       : recorded(SendOutcome::Failed, WriteRecord::Outcome::Failed);
        result = TransferBlock(link.transport(), frontend, content, kind.kindLetter, 0x00, kind.dataFailureText);
        write.wentOut(result.wentOut());
    }
    if (!result.wentOut()) {
        frontend.setStatus(kind.failureStatus);
        return recorded(SendOutcome::Failed, WriteRecord::Outcome::Failed);
    }
    // A file's version is not known: that the detector answers is all that
    // can be confirmed.
    return confirmContentWrite(link, kind, result.gone)
               ? recorded(SendOutcome::Sent, WriteRecord::Outcome::Confirmed)
               : recorded(SendOutcome::NotConfirmed, WriteRecord::Outcome::NotConfirmed);
}

bool confirmContentWrite(DeviceLink &link, const ContentFileKind &kind, bool portWentAway,
                         const std::function<bool(const DeviceIdentity &)> &holdsWhatWasSent)
{
    Frontend &frontend = link.frontend();
    switch (link.confirmWrite(kind.confirmMs, holdsWhatWasSent, portWentAway)) {
    case DeviceLink::Confirmation::Confirmed:
        frontend.setStatus(kind.successStatus);
        return true;
    case DeviceLink::Confirmation::Stopped:
        return false;
    case DeviceLink::Confirmation::NotConfirmed:
    case DeviceLink::Confirmation::Replaced:
        break;
    }
    frontend.messageBox(kind.notConfirmedText, ContentTexts::tr("Ошибка"), Frontend::Icon::Error);
    frontend.setStatus(kind.notConfirmedStatus);
    return false;
}

SendOutcome loadContentFile(DeviceLink &link, const ContentFileKind &kind, const QString &fileName)
{
    link.frontend().setStatus(kind.workingStatus);
    const SendOutcome outcome = sendContentFile(link, kind, fileName);
    // An unreadable file ends the operation at the error report; a
    // cancelled one asks the detector nothing more; after an image that
    // went out, the confirmation asked it.
    const bool asked = outcome == SendOutcome::Sent || outcome == SendOutcome::NotConfirmed;
    if (outcome != SendOutcome::Unreadable && !asked && !link.cancelled())
        link.IdentifyDevice();
    return outcome;
}

} // namespace corvane
