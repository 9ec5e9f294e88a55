#pragma once

#include "QuorUIKit/StatusLightRules.h"
#include "QuorUIKit/StatusLightStyle.h"

#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>

class QVariantAnimation;

// A small round indicator lamp: a tinted lens carrying a symbol, coloured by the owner's state,
// with an optional count badge. A busy spell stays drawn for the style's minimum time; while busy
// a ring turns, while in trouble the lens pulses (both still when motion is reduced). The widget
// is the lens plus a margin on every side, so the ring, shadow and badge fit inside it.
class StatusLight : public QWidget {
    Q_OBJECT
public:
    using State = StatusLightState;

    explicit StatusLight(const QString &systemImage, State state = State::ready,
                         double diameter = StatusLightRules::defaultDiameter, std::optional<QColor> fill = {},
                         std::optional<qint64> badge = {}, std::optional<QColor> readyTint = {},
                         QWidget *parent = nullptr);

    QString systemImage() const { return systemImage_; }
    State state() const { return state_; }
    // The owner's state; the light shows it at once, a busy one at least for the minimum time.
    void setState(State state);
    void setBadge(std::optional<qint64> badge);
    void setFill(std::optional<QColor> fill);
    void setReadyTint(std::optional<QColor> tint);
    // The desktop's reduce-motion choice.
    void setReduceMotion(bool on);
    // Sets this light's style (and that of lights inside it).
    void setStatusLightStyle(const StatusLightStyle &style);

    // What the light draws now.
    State shown() const { return hold_.shown(); }
    QColor currentColor() const;
    std::optional<QString> badgeText() const { return StatusLightRules::badgeText(badge_); }
    bool ringShown() const { return StatusLightRules::ringShown(hold_.shown(), style_); }
    bool animating() const { return frameTimer_.isActive(); }
    const StatusLightHold &hold() const { return hold_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void applyState();
    void stateDrawn();
    void updateTimer();
    static double now();

    QString systemImage_;
    State state_;
    double diameter_;
    std::optional<QColor> fill_;
    std::optional<qint64> badge_;
    std::optional<QColor> readyTint_;
    bool reduceMotion_ = false;
    StatusLightStyle style_;

    StatusLightHold hold_;
    QColor drawnColor_;
    QVariantAnimation *fade_ = nullptr;
    QTimer frameTimer_;
};
