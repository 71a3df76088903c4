#pragma once

#include "toolkit/artwork.h"

#include <QWidget>

#include <memory>

namespace Ui {
class Loading;
}

namespace torvane::shell {

/// The splash screen: a timed progress bar between the login and the main window.
class Loading : public QWidget
{
    Q_OBJECT

public:
    explicit Loading(QWidget *parent = nullptr);
    ~Loading() override;

    /// The pace: every tickIntervalMs the bar moves by tickStep; at fullValue the main window
    /// opens, ticksToFull ticks after the start.
    static constexpr int tickIntervalMs = 250;
    static constexpr int tickStep = 4;
    static constexpr int fullValue = 100;
    static constexpr int ticksToFull = fullValue / tickStep;

    void Timer1_Timer();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<Ui::Loading> ui;
    toolkit::Backdrop m_backdrop {QStringLiteral(":/art/splash.svg")};
    QTimer *Timer1;
};

} // namespace torvane::shell
