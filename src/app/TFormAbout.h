#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class TFormAbout;
}

namespace corvane {

// The maker's contact details. Everything it shows is fixed in its form.
class TFormAbout : public QWidget
{
    Q_OBJECT

public:
    explicit TFormAbout(QWidget *parent = nullptr);
    ~TFormAbout() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<Ui::TFormAbout> ui;
};

} // namespace corvane
