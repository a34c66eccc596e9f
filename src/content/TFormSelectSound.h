#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class TFormSelectSound;
}

namespace corvane {

// The sound selection window; its check list arrives with the sound catalogue.
class TFormSelectSound : public QWidget
{
    Q_OBJECT

public:
    explicit TFormSelectSound(QWidget *parent = nullptr);
    ~TFormSelectSound() override;

private:
    std::unique_ptr<Ui::TFormSelectSound> ui;
};

} // namespace corvane
