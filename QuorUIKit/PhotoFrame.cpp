#include "QuorUIKit/PhotoFrame.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

double nonNegative(double v) {
    return std::isfinite(v) && v > 0 ? v : 0.0;
}

QPainterPath roundedPath(const QRectF &rect, double radius) {
    QPainterPath path;
    const double r = std::min({nonNegative(radius), rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

} // namespace

QMarginsF PhotoFrameStyle::matMargins() const {
    const double m = nonNegative(margin);
    return QMarginsF(m, m, m, m + nonNegative(extraBottomMargin));
}

QRectF PhotoFrameStyle::cardRect(const QRectF &pictureRect) const {
    return pictureRect.marginsAdded(matMargins());
}

QRectF PhotoFrameStyle::pictureArea(const QRectF &cardRect) const {
    const QRectF area = cardRect.marginsRemoved(matMargins());
    return QRectF(area.topLeft(), area.size().expandedTo(QSizeF(0, 0)));
}

QMarginsF PhotoFrameStyle::shadowRoom() const {
    const double blur = nonNegative(shadowRadius);
    const double offset = std::isfinite(shadowOffsetY) ? shadowOffsetY : 0.0;
    return QMarginsF(blur, std::max(0.0, blur - offset), blur, blur + std::max(0.0, offset));
}

QRectF PhotoFrameStyle::ringRect(const QRectF &cardRect) const {
    const double half = nonNegative(ringWidth) / 2;
    return cardRect.adjusted(half, half, -half, -half);
}

QColor PhotoFrameStyle::effectiveRingColor() const {
    return selected ? ringColor : QColor(Qt::transparent);
}

void PhotoFrameStyle::paint(QPainter &painter, const QRectF &pictureRect,
                            const std::function<void(QPainter &)> &drawPicture) const {
    paintCard(painter, pictureRect);
    if (drawPicture) {
        painter.save();
        drawPicture(painter);
        painter.restore();
    }
    paintOverlay(painter, pictureRect);
}

void PhotoFrameStyle::paintCard(QPainter &painter, const QRectF &pictureRect) const {
    const QRectF card = cardRect(pictureRect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath cardPath = roundedPath(card, cornerRadius);
    if (shadow) {
        // A soft shadow from a few widening translucent layers under the card.
        const double blur = nonNegative(shadowRadius);
        // One layer per point of blur, at most twelve: the count is capped before it becomes an integer.
        const int layers = std::max(1, int(std::ceil(std::min(blur, 12.0))));
        for (int i = layers; i >= 1; --i) {
            const double grow = blur * i / layers;
            QColor c(0, 0, 0);
            c.setAlphaF(float(0.35 / layers));
            painter.fillPath(roundedPath(card.adjusted(-grow, -grow, grow, grow)
                                             .translated(0, std::isfinite(shadowOffsetY) ? shadowOffsetY : 0),
                                         cornerRadius + grow),
                             c);
        }
    }
    painter.fillPath(cardPath, matColor);
    painter.restore();
}

void PhotoFrameStyle::paintOverlay(QPainter &painter, const QRectF &pictureRect) const {
    const QRectF card = cardRect(pictureRect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double border = nonNegative(borderWidth);
    if (border > 0) {
        QPen pen(borderColor, border);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(pictureRect.adjusted(border / 2, border / 2, -border / 2, -border / 2));
    }
    const QColor ring = effectiveRingColor();
    const double ringW = nonNegative(ringWidth);
    if (ring.alpha() > 0 && ringW > 0) {
        QPen pen(ring, ringW, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(roundedPath(ringRect(card), std::max(0.0, nonNegative(cornerRadius) - ringW / 2)));
    }
    painter.restore();
}

QColor PhotoFrames::accentColor() {
    return QApplication::palette().color(QPalette::Highlight);
}

PhotoFrameStyle PhotoFrames::photoFrame(QColor borderColor, QColor matColor, bool shadow, bool selected,
                                        QColor ringColor, double margin, double extraBottomMargin,
                                        double cornerRadius, double borderWidth, double shadowRadius,
                                        double shadowOffsetY, double ringWidth) {
    return {borderColor,       matColor,     shadow,      selected,     ringColor,     margin,
            extraBottomMargin, cornerRadius, borderWidth, shadowRadius, shadowOffsetY, ringWidth};
}

PhotoFrameStyle PhotoFrames::polaroidFrame(bool shadow, bool selected, double margin) {
    return photoFrame(Qt::black, Qt::white, shadow, selected, accentColor(), margin, 2.5 * margin, 0, 0, 4, 2,
                      3);
}

PhotoFrameStyle PhotoFrames::mattedFrame(bool shadow, bool selected, double margin, double cornerRadius) {
    return photoFrame(Qt::black, Qt::white, shadow, selected, accentColor(), margin, 0, cornerRadius, 0, 4, 2,
                      3);
}

PhotoFrameStyle PhotoFrames::borderedFrame(QColor borderColor, bool shadow, bool selected, double margin,
                                           double borderWidth) {
    return photoFrame(borderColor, Qt::white, shadow, selected, accentColor(), margin, 0, 0, borderWidth, 12,
                      6, 3);
}

// The border and ring, drawn over the content: a widget paints under its children, so the frame's
// own paint event would leave the border under the picture. A transparent layer above them draws it.
class PhotoFrameOverlay : public QWidget {
public:
    explicit PhotoFrameOverlay(PhotoFrame *frame) : QWidget(frame), frame_(frame) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        frame_->frameStyle().paintOverlay(painter, QRectF(frame_->content()->geometry()));
    }

private:
    PhotoFrame *frame_;
};

PhotoFrame::PhotoFrame(QWidget *content, const PhotoFrameStyle &style, QWidget *parent)
    : QWidget(parent), content_(content), style_(style) {
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(content_);
    applyMargins();
    overlay_ = new PhotoFrameOverlay(this);
    overlay_->setGeometry(rect());
    overlay_->raise();
    // The content moves and resizes with the layout; the overlay follows it.
    content_->installEventFilter(this);
}

void PhotoFrame::setFrameStyle(const PhotoFrameStyle &style) {
    style_ = style;
    applyMargins();
    update();
    overlay_->update();
}

void PhotoFrame::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    overlay_->setGeometry(rect());
}

bool PhotoFrame::eventFilter(QObject *watched, QEvent *event) {
    if (watched == content_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        overlay_->update();
    return QWidget::eventFilter(watched, event);
}

void PhotoFrame::applyMargins() {
    const QMarginsF m = style_.matMargins() + style_.shadowRoom();
    // Margins beyond any screen are no use and would not fit the layout's integers.
    const auto pixels = [](double v) { return int(std::ceil(std::min(v, 10000.0))); };
    layout()->setContentsMargins(pixels(m.left()), pixels(m.top()), pixels(m.right()), pixels(m.bottom()));
}

QRectF PhotoFrame::cardRect() const {
    return style_.cardRect(QRectF(content_->geometry()));
}

void PhotoFrame::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    style_.paintCard(painter, QRectF(content_->geometry()));
}
