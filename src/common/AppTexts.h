#pragma once

#include <QCoreApplication>
#include <QString>

namespace corvane {

// Every text the programs show goes through Qt's translation system (see
// common/Language.h), one translation context for each area of the program:
// DeviceTexts::tr("…") and its kin, with the text in the program's own
// language. The forms' texts have their forms' contexts (TMainForm,
// TFormInfo, …) and the terminal program's its own (Cli).
struct CommonTexts
{
    Q_DECLARE_TR_FUNCTIONS(CommonTexts)
};
// The window: start-up, the main window, its desktop services.
struct WindowTexts
{
    Q_DECLARE_TR_FUNCTIONS(WindowTexts)
};
// The operations' engine shared by both programs.
struct EngineTexts
{
    Q_DECLARE_TR_FUNCTIONS(EngineTexts)
};
// The detector: its port, the link, the transfers.
struct DeviceTexts
{
    Q_DECLARE_TR_FUNCTIONS(DeviceTexts)
};
// The voice prompts, the database and firmware files.
struct ContentTexts
{
    Q_DECLARE_TR_FUNCTIONS(ContentTexts)
};
// The update server, the account, the feedback.
struct UpdateTexts
{
    Q_DECLARE_TR_FUNCTIONS(UpdateTexts)
};
// The history of writes and the report for support.
struct HistoryTexts
{
    Q_DECLARE_TR_FUNCTIONS(HistoryTexts)
};

// A text kept in a table made once (the texts of a kind of content), shown
// in the language in use each time it is read: the table may be made before
// the language is chosen, or outlive a change of it. The source is marked
// for the catalogue where the table is written:
//   LaterText{"ContentTexts", QT_TRANSLATE_NOOP("ContentTexts", "…")}
class LaterText
{
public:
    constexpr LaterText(const char *context, const char *source)
        : m_context(context)
        , m_source(source)
    {
    }
    QString text() const { return QCoreApplication::translate(m_context, m_source); }
    operator QString() const { return text(); }

private:
    const char *m_context;
    const char *m_source;
};

// The application object's title: the caption of the default error report.
inline QString applicationTitle()
{
    return CommonTexts::tr("Программа управления радаром Corvane");
}

} // namespace corvane
