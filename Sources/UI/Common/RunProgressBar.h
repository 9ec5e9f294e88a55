#pragma once

#include <QWidget>

#include <optional>

class QVariantAnimation;

// The thin bar under the status line: a faint track and an accent-coloured fill for the share of
// the run done. It always takes its 3 points of height; without a fraction it is invisible and
// hidden from assistive technology.
class RunProgressBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 3;
    static constexpr int fillMs = 400;
    static constexpr int fadeMs = 250;

    explicit RunProgressBar(QWidget *parent = nullptr);

    void setFraction(std::optional<double> fraction);
    std::optional<double> fraction() const { return fraction_; }
    double shownOpacity() const { return opacity_; }

    // The filled share: 0 without a fraction, for 0 or less and for a value that is no number;
    // at most 1.
    static double fillShare(std::optional<double> fraction);
    // "<n> percent" with n the whole percent truncated; empty without a fraction.
    static QString accessibilityValue(std::optional<double> fraction);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<double> fraction_;
    double shownFill_ = 0;
    double opacity_ = 0;
    QVariantAnimation *fill_;
    QVariantAnimation *fade_;
};
