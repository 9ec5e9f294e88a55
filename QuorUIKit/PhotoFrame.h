#pragma once

#include <QColor>
#include <QMarginsF>
#include <QRectF>
#include <QWidget>

#include <functional>

class QPainter;

// One framed card around a photo: an optional border on the picture, a mat (equal margins, a deeper
// bottom for instant-print cards) with rounded corners, an optional drop shadow under the card as
// a whole and a selection ring inside the mat's edge. The ring is always laid out, so selecting
// never moves anything.
struct PhotoFrameStyle {
    QColor borderColor = Qt::black;
    QColor matColor = Qt::white;
    bool shadow = true;
    bool selected = false;
    QColor ringColor;
    double margin = 0;
    double extraBottomMargin = 0;
    double cornerRadius = 0;
    double borderWidth = 0;
    double shadowRadius = 4;
    double shadowOffsetY = 2;
    double ringWidth = 3;

    bool operator==(const PhotoFrameStyle &) const = default;

    // The mat around the picture: `margin` on three sides, `margin` + `extraBottomMargin` below.
    // Values that are negative or not finite count as 0.
    QMarginsF matMargins() const;
    QRectF cardRect(const QRectF &pictureRect) const;
    // The largest picture area a card of this style leaves inside `cardRect`.
    QRectF pictureArea(const QRectF &cardRect) const;
    // Room the shadow needs around the card on each side (also reserved when the shadow is off, so
    // that switching it never changes a size).
    QMarginsF shadowRoom() const;
    // The ring's path: the card's rounded rectangle inset by half the ring width.
    QRectF ringRect(const QRectF &cardRect) const;
    // The ring's colour: the ring colour when selected, clear otherwise.
    QColor effectiveRingColor() const;

    // Paints the card behind the picture, the picture (through `drawPicture`), the border and ring.
    void paint(QPainter &painter, const QRectF &pictureRect,
               const std::function<void(QPainter &)> &drawPicture) const;
    // The two layers of `paint`: the shadow and mat under the picture, the border and ring over it.
    void paintCard(QPainter &painter, const QRectF &pictureRect) const;
    void paintOverlay(QPainter &painter, const QRectF &pictureRect) const;
};

namespace PhotoFrames {

// The application's accent colour (the palette's highlight).
QColor accentColor();
PhotoFrameStyle photoFrame(QColor borderColor, QColor matColor, bool shadow, bool selected, QColor ringColor,
                           double margin, double extraBottomMargin, double cornerRadius, double borderWidth,
                           double shadowRadius, double shadowOffsetY, double ringWidth);
PhotoFrameStyle polaroidFrame(bool shadow, bool selected, double margin);
PhotoFrameStyle mattedFrame(bool shadow, bool selected, double margin, double cornerRadius);
PhotoFrameStyle borderedFrame(QColor borderColor, bool shadow, bool selected, double margin,
                              double borderWidth);

} // namespace PhotoFrames

// Wraps any content widget in a card of the given style; the content keeps its own size policy and
// the frame adds the mat and the shadow's room around it.
class PhotoFrame : public QWidget {
    Q_OBJECT
public:
    explicit PhotoFrame(QWidget *content, const PhotoFrameStyle &style, QWidget *parent = nullptr);

    const PhotoFrameStyle &frameStyle() const { return style_; }
    void setFrameStyle(const PhotoFrameStyle &style);
    QWidget *content() const { return content_; }
    // Where the card lies in this widget's coordinates.
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyMargins();

    QWidget *content_;
    PhotoFrameStyle style_;
    QWidget *overlay_ = nullptr;
};
