#pragma once

#include "UI/Common/BusyIndicator.h"

#include <QElapsedTimer>
#include <QWidget>

#include <functional>

class ElidedLabel;
class QTimer;
class QVariantAnimation;

// The small indicator before the busy line's text: a turning spinner, or the green check mark
// that bounces once after a success. Its "symbol" property names what it shows.
class BusyIndicatorView : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 14;

    explicit BusyIndicatorView(QWidget *parent = nullptr);

    void setCheck(bool check);
    bool isCheck() const { return check_; }
    void bounce();
    // 0 (gone: small and clear) to 1 (fully there).
    void setPresence(double presence);
    double presence() const { return presence_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The spinner turns only while it can be seen.
    void spinWhileShown();

    bool check_ = false;
    double presence_ = 1;
    double bounceScale_ = 1;
    int angle_ = 0;
    QTimer *spin_;
    QVariantAnimation *bounce_;
};

// One status line with an indicator that comes and goes with the work: a spinner while busy that
// stays at least 0.8 s, then a green check mark for 2.5 s after each success. Changes are followed
// from the first time the line is shown; before that only the values are kept.
class BusyStatusLine : public QWidget {
    Q_OBJECT
public:
    static constexpr int transitionMs = 250;

    explicit BusyStatusLine(QWidget *parent = nullptr);

    void setBusy(bool busy);
    void setText(const QString &text);
    void setSuccessToken(int token);

    bool busy() const { return busy_; }
    QString text() const;
    int successToken() const { return successToken_; }
    const BusyIndicator &state() const { return state_; }
    BusyIndicatorView *indicator() const { return indicator_; }
    ElidedLabel *label() const { return label_; }

    // The clock the line measures its delays with (a steady clock by default); for tests.
    void setClock(std::function<qint64()> now);
    // Runs a hide whose time has come (the line's own timer does this too).
    void runDueHide();

protected:
    void showEvent(QShowEvent *event) override;

private:
    qint64 now() const;
    void apply();
    void scheduleHide();

    bool busy_ = false;
    int successToken_ = 0;
    bool appeared_ = false;
    bool shownIndicator_ = false;
    BusyIndicator state_;
    int bounceSeen_ = 0;
    QElapsedTimer steady_;
    std::function<qint64()> clock_;
    BusyIndicatorView *indicator_;
    ElidedLabel *label_;
    QTimer *hideTimer_;
    QVariantAnimation *transition_;
};
