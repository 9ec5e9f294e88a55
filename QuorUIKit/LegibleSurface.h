#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QWidget>

// The outline of a legible surface: a card with rounded corners or a capsule.
struct LegibleSurfaceShape {
    enum class Kind { card, capsule };

    Kind kind = Kind::card;
    double cornerRadius = 0;

    static LegibleSurfaceShape card(double cornerRadius) { return {Kind::card, cornerRadius}; }
    static LegibleSurfaceShape capsule() { return {Kind::capsule, 0}; }

    // The outline in `rect`; a radius that is not finite or is negative counts as 0, and no
    // radius exceeds half the shorter side.
    QPainterPath path(const QRectF &rect) const;

    bool operator==(const LegibleSurfaceShape &) const = default;
};

// Sets content on a readable translucent surface: the content padded on every side, with a
// translucent fill in the shape's outline behind it. No stroke, shadow or clipping is added.
class LegibleSurface : public QWidget {
    Q_OBJECT
public:
    // `content` may be null and set later.
    LegibleSurface(QWidget *content, LegibleSurfaceShape shape, double padding, QWidget *parent = nullptr);

    // Padding in whole pixels: not finite or negative gives 0, and it is capped.
    static int paddingPixels(double padding);
    // The translucent fill over a window of the given colour.
    static QColor fillColor(const QColor &window);

    LegibleSurfaceShape shape() const { return shape_; }
    QWidget *content() const { return content_; }
    // Puts `content` on the surface in place of the previous one (which is given up, not deleted).
    void setContent(QWidget *content);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *content_ = nullptr;
    LegibleSurfaceShape shape_;
};

// Wraps `content` in a legible surface and gives the surface back (the content is moved into it).
LegibleSurface *legibleSurface(QWidget *content, LegibleSurfaceShape shape, double padding);
