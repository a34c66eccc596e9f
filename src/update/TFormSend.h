#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class TFormSend;
}

namespace corvane {

// The feedback window; its fields arrive with the feedback message.
class TFormSend : public QWidget
{
    Q_OBJECT

public:
    explicit TFormSend(QWidget *parent = nullptr);
    ~TFormSend() override;

private:
    std::unique_ptr<Ui::TFormSend> ui;
};

} // namespace corvane
