/*
 * Turns the feedback options of the command line into the fields to be sent, or into one error
 * text. prepareFeedback first checks which options were given, then obtains the message from the
 * option or from a file, and only then checks lengths and digits. Callers must look at the error
 * before using the fields, because they are filled even when a limit is exceeded.
 */
#include "cli/FeedbackInput.h"

#include "cli/CliText.h"
#include "update/Feedback.h"

#include <QFile>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

bool readMessageFile(const QString &path, QString &message, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = Cli::tr("cannot read the message file %1: %2").arg(path, file.errorString());
        return false;
    }
    // One character past the longest message (in UTF-8 at most 4 bytes
    // each) is enough to know that a file is too long.
    const QByteArray bytes = file.read(qint64(feedback::kMessageMaxLength + 1) * 4 * 2);
    // A failed read also returns an empty array, so only the error state tells it from an empty
    // file.
    if (file.error() != QFileDevice::NoError) {
        error = Cli::tr("cannot read the message file %1: %2").arg(path, file.errorString());
        return false;
    }
    // A file cut off by the read limit cannot pass as complete. The limit is 8 bytes for each
    // allowed character plus one, and UTF-8 needs at most 3 bytes per QString unit, or 2 for a CR
    // LF counted once, so the text is still too long for the later check.
    message = QString::fromUtf8(bytes);
    // An editor ends the file with a line break the writer did not mean.
    if (message.endsWith(u"\r\n"_s))
        message.chop(2);
    else if (message.endsWith(u'\n'))
        message.chop(1);
    return true;
}

} // namespace

FeedbackInput prepareFeedback(const FeedbackOptions &options)
{
    FeedbackInput input;
    if (!options.name) {
        input.error = Cli::tr("feedback needs --name");
        return input;
    }
    // Equal means both or neither were given; exactly one source is allowed.
    if (options.message.has_value() == options.messageFile.has_value()) {
        input.error = Cli::tr("feedback needs either --message or --message-file");
        return input;
    }
    input.name = *options.name;
    input.phone = options.phone;
    input.email = feedback::withoutRejectedEmailCharacters(options.email);

    QString message;
    if (options.message)
        message = *options.message;
    else if (!readMessageFile(*options.messageFile, message, input.error)) {
        // Separates an unreadable file from wrong usage, since both leave a text in error.
        input.fileError = true;
        return input;
    }
    // The window counts a line break once against its limit.
    const QString plain = QString(message).replace(u"\r\n"_s, u"\n"_s);

    // The first broken limit is the one reported. Sizes are in UTF-16 units, so an emoji outside
    // the basic plane counts as two. An empty phone number passes the digit pattern, and \z,
    // unlike $, rejects a line break at the end.
    if (input.name.size() > feedback::kNameMaxLength)
        input.error = Cli::tr("the name is longer than %1 characters").arg(feedback::kNameMaxLength);
    else if (input.phone.size() > feedback::kPhoneMaxLength)
        input.error = Cli::tr("the phone number is longer than %1 digits").arg(feedback::kPhoneMaxLength);
    else if (!QRegularExpression(u"\\A[0-9]*\\z"_s).match(input.phone).hasMatch())
        input.error = Cli::tr("the phone number may hold digits only");
    else if (input.email.size() > feedback::kEmailMaxLength)
        input.error = Cli::tr("the e-mail address is longer than %1 characters").arg(feedback::kEmailMaxLength);
    else if (plain.size() > feedback::kMessageMaxLength)
        input.error = Cli::tr("the message is longer than %1 characters").arg(feedback::kMessageMaxLength);
    input.message = feedback::messageWithCrLf(plain);
    return input;
}

} // namespace corvane
