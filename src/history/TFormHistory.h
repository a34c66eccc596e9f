#pragma once

#include "history/HistoryLog.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QShowEvent;

namespace Ui {
class TFormHistory;
}

namespace corvane {

class WindowDialogs;

// "Журнал загрузок": the history of writes, newest first, read-only; each
// row is one write (time, detector, what, outcome, versions, source), read
// out cell by cell by a screen reader. "Сохранить отчёт…" saves the report
// for support. Created once and kept; closing it only hides it.
class TFormHistory : public QWidget
{
    Q_OBJECT

public:
    explicit TFormHistory(QWidget *parent = nullptr);
    ~TFormHistory() override;

    struct Hooks
    {
        std::function<HistoryLog::Reading()> read;
        std::function<QString()> report;
        // What could not be kept (a history line, the trace), for a person.
        std::function<QStringList()> problems;
        std::shared_ptr<WindowDialogs> dialogs;
    };
    void setHooks(Hooks hooks);

public Q_SLOTS:
    // Reads the history again (shown or not).
    void refresh();
    void bbtnSaveReportClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<Ui::TFormHistory> ui;
    Hooks m_hooks;
};

// Where the report is offered to be saved: the home folder, named by the day.
QString suggestedReportPath();

} // namespace corvane
