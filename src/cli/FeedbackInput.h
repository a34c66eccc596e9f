#pragma once

#include <QString>

#include <optional>

namespace corvane {

// The feedback entries as corvane-cli takes them from its options.
struct FeedbackOptions
{
    std::optional<QString> name;
    QString phone;
    QString email;
    std::optional<QString> message;
    std::optional<QString> messageFile;
};

// The four fields as the feedback window would hold them: limits applied,
// the e-mail cleaned as it is while typing, the message with CR LF line
// breaks. `error` says what is wrong with the options (bad usage).
struct FeedbackInput
{
    QString name;
    QString phone;
    QString email;
    QString message;
    QString error;
    bool fileError = false; // the message file cannot be read: the operation cannot be done
};

FeedbackInput prepareFeedback(const FeedbackOptions &options);

} // namespace corvane
