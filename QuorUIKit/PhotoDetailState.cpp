/*
 * Holds the arithmetic behind the photo view's gestures. While a pinch or pan runs, scale and
 * offset are recomputed from lastScale and lastOffset, the values at the end of the previous
 * gesture; the matching ended call then commits them as the new base. Scale also decides what a
 * drag means: above 1 it pans, otherwise it may page.
 */
#include "QuorUIKit/PhotoDetailState.h"

#include <algorithm>
#include <cmath>

double PhotoDetailState::drawerHeight() const {
    return drawerExpanded ? drawerExpandedHeight : drawerCollapsedHeight;
}

void PhotoDetailState::resetZoom() {
    scale = lastScale = 1;
    offset = lastOffset = QPointF();
}

void PhotoDetailState::toggleZoom() {
    if (scale > 1) {
        resetZoom();
        return;
    }
    scale = lastScale = zoomedScale;
}

void PhotoDetailState::pinchChanged(double magnification) {
    if (!std::isfinite(magnification) || magnification <= 0)
        return;
    // The factor counts from the start of the pinch, so it multiplies the base: 2 times 1.5 is 3.
    // Multiplying scale would compound every update.
    const double next = lastScale * magnification;
    // A product that overflows to infinity or underflows to 0 leaves the last good scale.
    if (std::isfinite(next) && next > 0)
        scale = next;
}

bool PhotoDetailState::pinchEnded() {
    lastScale = scale;
    if (scale < 1) {
        resetZoom();
        return true;
    }
    return false;
}

void PhotoDetailState::panChanged(QPointF translation) {
    if (scale > 1 && std::isfinite(translation.x()) && std::isfinite(translation.y()))
        offset = lastOffset + translation;
}

void PhotoDetailState::panEnded() {
    lastOffset = offset;
}

PhotoDetailState::Page PhotoDetailState::swipeEnded(QPointF t, bool canGoPrevious, bool canGoNext) {
    // The negated comparison also turns away a NaN distance.
    if (scale > 1 || !(std::hypot(t.x(), t.y()) >= swipeMinimumDistance))
        return Page::none;
    // An exact diagonal, such as 60 by 60, does not page.
    if (!(std::fabs(t.x()) > std::fabs(t.y())))
        return Page::none;
    // Dragging left brings the next photo, dragging right the previous one.
    if (t.x() < 0 && canGoNext) {
        goingForward = true;
        return Page::next;
    }
    if (t.x() > 0 && canGoPrevious) {
        goingForward = false;
        return Page::previous;
    }
    return Page::none;
}

void PhotoDetailState::drawerDragEnded(double dy) {
    if (!std::isfinite(dy))
        return;
    if (drawerExpanded && dy > drawerDragThreshold)
        drawerExpanded = false;
    else if (!drawerExpanded && dy < -drawerDragThreshold)
        drawerExpanded = true;
}

QSizeF PhotoDetailState::availableSize(QSizeF stage) {
    return QSizeF(std::max(stage.width() - stageInset, 0.0), std::max(stage.height() - stageInset, 0.0));
}

QSizeF PhotoDetailState::fittedImageSize(QSizeF available,
                                         const std::optional<UnifiedPhotoInfo::Dimensions> &d) {
    const double w = available.width(), h = available.height();
    if (!d || d->width <= 0 || d->height <= 0 || !(w > 0) || !(h > 0))
        return available;
    // The smaller ratio keeps the whole photo inside: 4000 by 2000 in 800 by 600 gives min(0.2,
    // 0.3) = 0.2, so 800 by 400.
    const double s = std::min(w / double(d->width), h / double(d->height));
    return QSizeF(double(d->width) * s, double(d->height) * s);
}

QPointF PhotoDetailState::rawBadgeOrigin(QSizeF stage, const std::optional<UnifiedPhotoInfo::Dimensions> &d) {
    const QSizeF available = availableSize(stage);
    const QSizeF fitted = fittedImageSize(available, d);
    // The 16 is half of stageInset, which turns a position in the available area into one on the
    // stage. For the 800 by 400 photo on an 832 by 632 stage this is (16, 116), the photo's
    // unzoomed corner.
    return QPointF((available.width() - fitted.width()) / 2 + 16,
                   (available.height() - fitted.height()) / 2 + 16);
}

QRectF PhotoDetailState::previewRect(QSizeF stage) const {
    const QSizeF available = availableSize(stage);
    // On that stage at scale 3 without a pan, the frame is 2400 by 1800 around (416, 316), so it
    // starts at (-784, -584).
    const QSizeF size = available * scale;
    const QPointF centre(stage.width() / 2 + offset.x(), stage.height() / 2 + offset.y());
    return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}
