#pragma once

// What the tests of updates and feedback against both simulators share: the
// texts shown when the server fails, the window against both peers with the
// watch driven by hand, the terminal in a home of its own, and the feedback
// window filled in and sent.

#include "CliRunner.h"
#include "WindowWithPeers.h"

#include "device/TFormInfo.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace corvane::test {

using namespace Qt::StringLiterals;

inline const QString kProbeBox = u"Не удалось подключиться.\nВозможно отсутствует связь с сервером."_s;
inline const QString kProbeStatus = u"Не удалось подключиться. Возможно отсутствует связь с сервером"_s;
inline const QString kBadImageBox = u"Получены ошибочные данные с сервера.\nПроверьте информацию о приборе."_s;
inline const QString kServerDataBox = u"Ошибка при получении данных с сервера."_s;

// The window offscreen against the detector simulator and the reference
// server; the watch is driven by hand.
class WindowRig : public WindowWithPeers
{
public:
    QPushButton *button(const char *name) { return form().findChild<QPushButton *>(QString::fromLatin1(name)); }
    void clickDatabase() { button("bbtnLoadBaseFromInet")->click(); }
    void clickFirmware() { button("bbtnLoadFirmwareFromInet")->click(); }
    QString shown(const char *label)
    {
        return windows->formInfo().findChild<QLabel *>(QString::fromLatin1(label))->text();
    }
    bool idle()
    {
        return !form().isBusy() && form().findChild<QProgressBar *>(u"ProgressBar"_s)->isHidden();
    }
};

class ServerUpdateWindow : public ::testing::Test, public WindowRig
{
};

using Cli = IsolatedCli;

struct FeedbackEntries
{
    QString name, phone, email, message;
};

inline void fillAndSend(QWidget &formSend, const FeedbackEntries &entries)
{
    formSend.findChild<QLineEdit *>(u"leUserName"_s)->setText(entries.name);
    formSend.findChild<QLineEdit *>(u"lePhone"_s)->setText(entries.phone);
    formSend.findChild<QLineEdit *>(u"leEmail"_s)->setText(entries.email);
    formSend.findChild<QTextEdit *>(u"reMessage"_s)->setPlainText(entries.message);
    formSend.findChild<QPushButton *>(u"bbSendMess"_s)->click();
}

} // namespace corvane::test
