/*
 * Shows one of two face widgets at rest and pictures of both while turning. setFlipped() lays the
 * faces out, grabs them into pixmaps, hides them and animates angle_, from which paintEvent()
 * draws the pictures. When the animation finishes, showSettledFace() drops the pictures and shows
 * the real widget again. The card has no layout, so layoutFaces() must run after each change of
 * size or of a face's content.
 */
#include "UI/Common/FlipCard.h"

#include "UI/Common/FlipFace.h"
#include "UI/Common/ReduceMotion.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

FlipCard::FlipCard(bool flipped, std::optional<double> backMinHeight, QWidget *front, QWidget *back,
                   QWidget *parent)
    : QWidget(parent), flipped_(flipped), backMinHeight_(backMinHeight), front_(front), back_(back),
      angle_(flipped ? 180 : 0), turn_(new QVariantAnimation(this)) {
    front_->setParent(this);
    back_->setParent(this);
    // The card has no layout of its own, so a face that grows or shrinks (a section appearing
    // during a run) would otherwise keep its old rectangle and squash its content.
    front_->installEventFilter(this);
    back_->installEventFilter(this);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        angle_ = value.toDouble();
        update();
    });
    connect(turn_, &QVariantAnimation::finished, this, &FlipCard::showSettledFace);
    showSettledFace();
}

namespace {
// A face's own height: its ideal height, or the least it takes when it has no ideal.
int faceHeight(const QWidget *face) {
    return std::max({face->sizeHint().height(), face->minimumSizeHint().height(), face->minimumHeight()});
}
int faceWidth(const QWidget *face) {
    return std::max({face->sizeHint().width(), face->minimumSizeHint().width(), face->minimumWidth()});
}
} // namespace

double FlipCard::heightFor(bool flipped, double frontHeight, double backHeight,
                           std::optional<double> backMinHeight) {
    if (!flipped)
        return frontHeight;
    // With a front of 200, a back of 260 and a minimum of 300, the card is 200 high with the front
    // up and 300 with the back up.
    return std::max(frontHeight, std::max(backHeight, backMinHeight.value_or(0)));
}

QSize FlipCard::sizeHint() const {
    return {std::max(faceWidth(front_), faceWidth(back_)),
            int(std::ceil(heightFor(flipped_, faceHeight(front_), faceHeight(back_), backMinHeight_)))};
}

QSize FlipCard::minimumSizeHint() const {
    // Equal to the ideal size, so that a layout does not squeeze the faces.
    return sizeHint();
}

bool FlipCard::isTurning() const {
    return turn_->state() == QAbstractAnimation::Running;
}

void FlipCard::setFlipped(bool flipped) {
    if (flipped_ == flipped)
        return;
    // Set first, because the size hint and layoutFaces() both compute the height from it.
    flipped_ = flipped;
    // Read once per flip, so a running turn does not switch between turning and fading.
    reduceMotion_ = ReduceMotion::isOn();
    updateGeometry();
    layoutFaces();
    if (!isVisible()) {
        angle_ = flipped ? 180 : 0;
        showSettledFace();
        return;
    }
    // Grabbed after layoutFaces(), so the pictures have the faces' new sizes; hiding must follow,
    // or the live widgets would cover the animation.
    frontImage_ = front_->grab();
    backImage_ = back_->grab();
    front_->hide();
    back_->hide();
    turn_->stop();
    // Starts from the present angle, so a flip reversed at 120 degrees goes back from 120 without
    // a jump. Stopping in mid-turn does not emit finished, so showSettledFace() does not run in
    // between.
    turn_->setStartValue(angle_);
    turn_->setEndValue(flipped ? 180.0 : 0.0);
    turn_->setDuration(reduceMotion_ ? fadeMs : turnMs);
    turn_->setEasingCurve(reduceMotion_ ? QEasingCurve::InOutQuad : QEasingCurve::OutCubic);
    turn_->start();
}

void FlipCard::showSettledFace() {
    frontImage_ = QPixmap();
    backImage_ = QPixmap();
    front_->setVisible(!flipped_);
    back_->setVisible(flipped_);
    layoutFaces();
    update();
}

void FlipCard::layoutFaces() {
    const int height =
        int(std::ceil(heightFor(flipped_, faceHeight(front_), faceHeight(back_), backMinHeight_)));
    // The front stretches to fill the card, while the back keeps its own height at the top.
    front_->setGeometry(0, 0, width(), std::max(height, this->height()));
    back_->setGeometry(0, 0, width(), faceHeight(back_));
}

bool FlipCard::event(QEvent *event) {
    // Arrives here when a face's own size hint changes; eventFilter() catches the requests sent to
    // the faces themselves.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        layoutFaces();
    }
    return QWidget::event(event);
}

bool FlipCard::eventFilter(QObject *watched, QEvent *event) {
    if ((watched == front_ || watched == back_) && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        layoutFaces();
    }
    return QWidget::eventFilter(watched, event);
}

void FlipCard::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutFaces();
}

void FlipCard::drawFace(QPainter &painter, const QPixmap &face, double angle, bool reduceMotion) {
    const double opacity = FlipFace::opacity(angle, reduceMotion);
    if (face.isNull() || opacity <= 0)
        return;
    const double scale = FlipFace::horizontalScale(FlipFace::rotation(angle, reduceMotion));
    const QSizeF size = face.deviceIndependentSize();
    // Narrows the picture about the card's vertical centre line: at 60 degrees a face 200 wide is
    // drawn from 50 to 150. The target is in logical units, the source rectangle in the pixmap's
    // pixels.
    const QRectF target((width() - size.width() * scale) / 2, 0, size.width() * scale, size.height());
    painter.setOpacity(opacity);
    painter.drawPixmap(target, face, QRectF(face.rect()));
}

void FlipCard::paintEvent(QPaintEvent *) {
    if (!isTurning())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawFace(painter, frontImage_, angle_, reduceMotion_);
    // The back is half a turn behind the front, so at angle 180 it is drawn at 0, facing the
    // viewer. With Reduce Motion the front has faded out at 90 before the back starts to appear.
    drawFace(painter, backImage_, angle_ - 180.0, reduceMotion_);
}
