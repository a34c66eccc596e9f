#pragma once

#include "content/SoundFlow.h"

#include <QPointer>
#include <QWidget>

#include <memory>


namespace Ui {
class TFormSelectSound;
}

namespace corvane {

class Waiting;

// The sound selection window: the catalogue as a check list, shown modally
// by a sound run. It lives for the whole program; "Выделить все" keeps its
// state from one run to the next. Neither button is a default or cancel
// button: Enter and Esc neither start nor cancel a run.
class TFormSelectSound : public QWidget, public SoundSelection
{
    Q_OBJECT

public:
    explicit TFormSelectSound(QWidget *parent = nullptr);
    ~TFormSelectSound() override;

    // The window it is centred on when shown.
    void setAnchorWindow(QWidget *window) { m_anchor = window; }
    // The session's wait, which the modal run waits with: a cancelled
    // operation or a program that leaves closes the window.
    void setWaiting(Waiting *waiting) { m_waiting = waiting; }

    // SoundSelection: reads the catalogue and rebuilds the list (every item
    // unticked, the first one current); the modal run, then the ticks.
    bool LoadSoundList(const QString &path, TSoundInfo &info) override;
    void selectSounds(TSoundInfo &info) override;

    // Shows the window modally and returns when it closes, however it closed.
    void showModal();

public slots:
    void bbtnSelectSoundClick();
    void bbtnCancelClick();
    void chbSelectAllClick();

protected:
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setAllTicks(bool ticked);

    std::unique_ptr<Ui::TFormSelectSound> ui;
    QPointer<QWidget> m_anchor;
    Waiting *m_waiting = nullptr;
    bool m_modal = false;
};

} // namespace corvane
