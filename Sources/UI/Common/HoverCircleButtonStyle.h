#pragma once

#include <QAbstractButton>
#include <QColor>

class QVariantAnimation;

// The look of the small round icon buttons: a circle of the text colour lights up under the
// pointer (8 %) and darkens while pressed (16 %); the symbol takes the hover tint while the pointer
// is over it. Only the circle takes clicks and hovering.
struct HoverCircleButtonStyle {
    double size = 22;
    QColor hoverTint;

    static constexpr double hoverOpacity = 0.08;
    static constexpr double pressedOpacity = 0.16;
    static constexpr int animationMs = 120;

    // The circle's opacity for a state.
    static double circleOpacity(bool pressed, bool hovering);
    // Whether a point of the square frame lies on the circle.
    static bool hits(const QPointF &point, double size);
};

// A button drawn in that style, showing a symbol.
class HoverCircleBody : public QAbstractButton {
    Q_OBJECT
public:
    HoverCircleBody(const QString &symbol, HoverCircleButtonStyle style, QWidget *parent = nullptr);

    bool hovering() const { return hovering_; }
    // The opacity the circle is heading to.
    double targetOpacity() const;
    double shownOpacity() const { return shownOpacity_; }
    QString symbol() const { return symbol_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void setHovering(bool hovering);
    void animate();

    QString symbol_;
    HoverCircleButtonStyle style_;
    bool hovering_ = false;
    double shownOpacity_ = 0;
    QVariantAnimation *animation_;
};
