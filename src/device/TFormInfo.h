#pragma once

#include "device/DeviceIdentity.h"

#include <QWidget>

#include <memory>

namespace Ui {
class TFormInfo;
}

namespace corvane {

// The device-information window: what the last identification reported.
// Created once and kept; closing it only hides it.
class TFormInfo : public QWidget
{
    Q_OBJECT

public:
    explicit TFormInfo(QWidget *parent = nullptr);
    ~TFormInfo() override;

public Q_SLOTS:
    // Writes the six value labels, shown or not.
    void showIdentity(const corvane::DeviceIdentity &identity, const corvane::IdentityDisplay &display);

private:
    std::unique_ptr<Ui::TFormInfo> ui;
};

} // namespace corvane
