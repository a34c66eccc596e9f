/*
 * Runs the history window: a table of past writes, newest first, a state line below it and a
 * button that saves the support report. The window gets its data and dialogs through the callbacks
 * given to setHooks, and without those a step needs, that step does nothing. The refresh method
 * rebuilds the whole table from a new reading, both when the hooks are set and each time the
 * window is shown. Saving asks for a path first, then has the report made and writes it in one
 * piece.
 */
#include "history/TFormHistory.h"

#include "app/WindowDialogs.h"
#include "common/AppTexts.h"
#include "common/VisibleText.h"
#include "common/WholeFile.h"
#include "history/HistoryText.h"
#include "ui_TFormHistory.h"

#include <QDate>
#include <QDir>
#include <QHeaderView>
#include <QTreeWidgetItem>

using namespace Qt::StringLiterals;

namespace corvane {

QString suggestedReportPath()
{
    // Gives a name such as corvane-report-2026-05-01.txt in the home folder; a second report on
    // the same day is offered the same name.
    return QDir::home().filePath(u"corvane-report-%1.txt"_s.arg(QDate::currentDate().toString(Qt::ISODate)));
}

TFormHistory::TFormHistory(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
    , ui(std::make_unique<Ui::TFormHistory>())
{
    ui->setupUi(this);
    // Leaves this window out when Qt decides whether the last window has closed, so an open
    // history does not keep the program running.
    setAttribute(Qt::WA_QuitOnClose, false);
    QFont windowFont = font();
    // A size in pixels, unlike one in points, does not change with the screen's font resolution.
    windowFont.setPixelSize(11);
    setFont(windowFont);
    ui->lvHistory->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->lvHistory->header()->setStretchLastSection(true);
    connect(ui->bbtnSaveReport, &QPushButton::clicked, this, &TFormHistory::bbtnSaveReportClick);
}

// Defined here, where Ui::TFormHistory is a complete type, as deleting it through the unique_ptr
// requires.
TFormHistory::~TFormHistory() = default;

void TFormHistory::setHooks(Hooks hooks)
{
    // The refresh that follows needs the new hooks, so they are stored first; a window already
    // open then shows their data at once.
    m_hooks = std::move(hooks);
    refresh();
}

void TFormHistory::showEvent(QShowEvent *event)
{
    refresh();
    QWidget::showEvent(event);
}

void TFormHistory::refresh()
{
    if (!m_hooks.read)
        return;
    const HistoryLog::Reading reading = m_hooks.read();
    QTreeWidget *list = ui->lvHistory;
    // Deletes the old rows too, so no pointer to an item may be kept across a refresh.
    list->clear();
    QList<QTreeWidgetItem *> rows;
    // Newest first.
    for (qsizetype i = reading.entries.size() - 1; i >= 0; --i) {
        const HistoryEntry &entry = reading.entries.at(i);
        // Names and paths come from outside (a catalogue, the file chooser):
        // no control character of theirs may hide part of a row.
        const QStringList cells{historyTimeText(entry),
                                withVisibleControls(historyDetectorText(entry)),
                                withVisibleControls(historyKindText(entry)),
                                historyOutcomeText(entry.outcome),
                                withVisibleControls(historyVersionsText(entry)),
                                withVisibleControls(entry.source)};
        // The row has no owner until addTopLevelItems hands the whole batch to the list, which
        // deletes it from then on.
        auto *row = new QTreeWidgetItem(cells);
        const QString details = withVisibleControls(historyEntryLines(entry).join(u'\n'), true);
        for (int column = 0; column < cells.size(); ++column) {
            row->setToolTip(column, details);
            // A screen reader reads each cell with its column; the whole
            // entry is its description.
            row->setData(column, Qt::AccessibleDescriptionRole, details);
        }
        rows.append(row);
    }
    list->addTopLevelItems(rows);
    // Selects the newest write, as the rows were added newest first.
    if (!rows.isEmpty())
        list->setCurrentItem(rows.first());

    QStringList state;
    // The parts are joined with "; " below: the count comes first, and a read error or a number of
    // skipped lines follows only when there is one.
    state << (reading.entries.isEmpty() ? HistoryTexts::tr("Записей нет")
                                        : HistoryTexts::tr("Записей: %1").arg(reading.entries.size()));
    if (!reading.error.isEmpty())
        state << HistoryTexts::tr("журнал не читается: %1").arg(reading.error);
    if (reading.unreadable > 0)
        state << HistoryTexts::tr("не прочитано строк: %1").arg(reading.unreadable);
    if (m_hooks.problems)
        state << m_hooks.problems();
    ui->lHistoryState->setText(state.join(u"; "_s));
}

void TFormHistory::bbtnSaveReportClick()
{
    // Both hooks are needed: one makes the text, the other asks for the path and shows the result.
    if (!m_hooks.report || !m_hooks.dialogs)
        return;
    const QString path = m_hooks.dialogs->getSaveFileName(this, suggestedReportPath());
    // An empty path ends the save before the report is made, so nothing is gathered or written.
    if (path.isEmpty())
        return;
    QString why;
    // Whole or not at all, readable by the user alone; a symbolic link at
    // the name is replaced, never written through.
    if (writeWholeFile(path, m_hooks.report().toUtf8(), 0600, WholeFileExisting::Replace, why)
        != WholeFileOutcome::Written) {
        m_hooks.dialogs->messageBox(HistoryTexts::tr("Не удалось сохранить отчёт в %1: %2").arg(path, why),
            HistoryTexts::tr("Ошибка"), Frontend::Icon::Error);
        return;
    }
    m_hooks.dialogs->messageBox(
        HistoryTexts::tr("Отчёт сохранён в %1").arg(path), HistoryTexts::tr("Инфо"), Frontend::Icon::Information);
}

} // namespace corvane
