#pragma once

#include <QByteArray>
#include <QWidget>

#include <functional>
#include <memory>

class QShowEvent;

namespace Ui {
class TFormSend;
}

namespace corvane {

class Frontend;

// The feedback window: a message, a name and a way to answer. It checks the
// entries and hands the feedback body to the main window's SendFeedback.
class TFormSend : public QWidget
{
    Q_OBJECT

public:
    explicit TFormSend(QWidget *parent = nullptr);
    ~TFormSend() override;

    struct Hooks
    {
        Frontend *frontend = nullptr;          // shows the warnings
        std::function<bool()> busy;            // an operation is running
        std::function<void(const QByteArray &body)> send;
    };
    void setHooks(Hooks hooks);

public slots:
    void leEmailChange();
    void bbSendMessClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void limitMessage();

    std::unique_ptr<Ui::TFormSend> ui;
    Hooks m_hooks;
};

} // namespace corvane
