/*
 * Shows one item of a list in a detail view, with a painted preview of its picture. The centre is
 * reload: it reads the index from the owner, asks for the item's info and either fills the view or
 * takes it away. Paging writes the new index to the owner and then queues reload, so what appears
 * is what the owner holds. A change of index also queues prefetch hints, and a generation counter
 * drops those that a later change has overtaken.
 */
#include "QuorUIKit/InspectorSheet.h"

#include "QuorUIKit/PhotoDetailView.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Scales the content to the largest size of the same shape that fits, and centres it. 4 by 3 in an
// area of 200 by 90 gives s = min(50, 30) = 30, so 120 by 90 at x = 40. Content without a size
// yields the whole area; the negated tests catch NaN as well.
QRectF fitted(QSizeF content, const QRectF &area) {
    if (!(content.width() > 0) || !(content.height() > 0) || area.isEmpty())
        return area;
    const double s = std::min(area.width() / content.width(), area.height() / content.height());
    const QSizeF size = content * s;
    return QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                  size.height());
}

} // namespace

PhotoDetailPreview::PhotoDetailPreview(std::optional<QImage> thumbnail, QWidget *parent)
    : QWidget(parent), thumbnail_(std::move(thumbnail)) {
    // A null image counts as none, so paintEvent can draw a set thumbnail_ without another test,
    // and reload can tell a placeholder by its absence.
    if (thumbnail_ && thumbnail_->isNull())
        thumbnail_.reset();
    setObjectName(QStringLiteral("preview"));
}

QRectF PhotoDetailPreview::pictureRect(QSizeF area, const std::optional<QImage> &thumbnail) {
    if (!thumbnail || thumbnail->isNull())
        return placeholderRect(area);
    const QRectF inner = QRectF(QPointF(), area).adjusted(8, 8, -8, -8);
    // An area of 16 units or less in either direction leaves nothing inside the margins; the
    // picture is then fitted to the whole area.
    return fitted(thumbnail->deviceIndependentSize(), inner.isValid() ? inner : QRectF(QPointF(), area));
}

QRectF PhotoDetailPreview::placeholderRect(QSizeF area) {
    return fitted(QSizeF(4, 3), QRectF(QPointF(), area));
}

void PhotoDetailPreview::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF picture = pictureRect(size(), thumbnail_);
    if (thumbnail_) {
        const QRectF mat = picture.adjusted(-8, -8, 8, 8);
        // Six translucent rectangles, reaching 12, 10, 8, 6, 4 and 2 units beyond the mat, make a
        // soft edge without a blur: the rim is covered once and the middle six times, where the
        // alpha builds up to about 0.30.
        for (int i = 6; i >= 1; --i) {
            const double grow = 12.0 * i / 6;
            QColor c(0, 0, 0);
            c.setAlphaF(float(0.35 / 6));
            painter.fillRect(mat.adjusted(-grow, -grow, grow, grow).translated(0, 6), c);
        }
        painter.fillRect(mat, Qt::white);
        painter.drawImage(picture, *thumbnail_);
        return;
    }
    QColor gray(Qt::gray);
    gray.setAlphaF(0.15f);
    QPainterPath shape;
    shape.addRoundedRect(picture, 12, 12);
    painter.fillPath(shape, gray);
    const QIcon icon = style()->standardIcon(QStyle::SP_FileDialogContentsView);
    const QRectF symbol(picture.center() - QPointF(24, 24), QSizeF(48, 48));
    icon.paint(&painter, symbol.toAlignedRect());
}

InspectorSheet::InspectorSheet(QList<Item> items, PresentedIndex presentedIndex,
                               std::function<std::optional<UnifiedPhotoInfo>(const Item &)> infoFor,
                               std::function<std::optional<QImage>(const Item &)> thumbnailFor,
                               std::function<void(const Item &)> prefetch, QWidget *parent)
    : QWidget(parent), items_(std::move(items)), presentedIndex_(std::move(presentedIndex)),
      infoFor_(std::move(infoFor)), thumbnailFor_(std::move(thumbnailFor)), prefetch_(std::move(prefetch)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    reload();
}

std::optional<qint64> InspectorSheet::validIndex(std::optional<qint64> index, qint64 count) {
    if (!index || *index < 0 || *index >= count)
        return std::nullopt;
    return index;
}

QList<qint64> InspectorSheet::prefetchOrder(qint64 index, qint64 count) {
    // Index 0 of 3 gives 0, 1; index 2 of 5 gives 2, 1, 3; an index out of range gives an empty
    // list.
    if (!validIndex(index, count))
        return {};
    QList<qint64> order{index};
    if (index - 1 >= 0)
        order << index - 1;
    if (index + 1 < count)
        order << index + 1;
    return order;
}

void InspectorSheet::reload() {
    const qint64 count = items_.size();
    const std::optional<qint64> index =
        validIndex(presentedIndex_.get ? presentedIndex_.get() : std::nullopt, count);
    // An unusable index and an owner with no info for the item both end in the empty state below.
    const std::optional<UnifiedPhotoInfo> info =
        index && infoFor_ ? infoFor_(items_.at(*index)) : std::nullopt;
    if (!info) {
        // Nothing to show: no view, no prefetch. The view may be the one whose handler asked for this
        // reload: it leaves the layout now and is deleted from the event loop.
        if (detail_) {
            detail_->hide();
            layout()->removeWidget(detail_);
            detail_->deleteLater();
            detail_ = nullptr;
        }
        // Forgetting the index makes the same photo count as new when it returns, so its hints are
        // given again. The raised generation cancels those still queued.
        shownIndex_.reset();
        ++prefetchGeneration_;
        return;
    }
    const qint64 i = *index;
    const Item item = items_.at(i);
    PhotoDetailView::Inputs inputs;
    inputs.info = *info;
    inputs.currentIndex = i;
    inputs.totalCount = count;
    inputs.displayNumber = i + 1;
    inputs.canGoPrevious = i >= 1;
    inputs.canGoNext = i + 1 < count;
    // The handlers keep the index they were made for, so two presses before the queued reload ask
    // for the same neighbour instead of skipping one.
    inputs.onPrevious = [this, i] { page(i - 1); };
    inputs.onNext = [this, i] { page(i + 1); };
    // Copied, so that the preview function needs nothing from the sheet.
    const auto thumbnailFor = thumbnailFor_;
    inputs.preview = [thumbnailFor, item] {
        return new PhotoDetailPreview(thumbnailFor ? thumbnailFor(item) : std::nullopt);
    };
    // An empty shownIndex_ differs from any index, so the first photo counts as a change.
    const bool indexChanged = shownIndex_ != i;
    if (!detail_) {
        detail_ = new PhotoDetailView(std::move(inputs), true, this);
        layout()->addWidget(detail_);
    } else if (indexChanged) {
        detail_->setInputs(std::move(inputs));
    } else {
        // Same photo; a thumbnail that has arrived since replaces the placeholder.
        detail_->setInputs(std::move(inputs));
        if (auto *preview = qobject_cast<PhotoDetailPreview *>(detail_->preview());
            preview && !preview->thumbnail() && thumbnailFor_ && thumbnailFor_(item))
            detail_->rebuildPreview();
    }
    if (indexChanged) {
        shownIndex_ = i;
        runPrefetch(i);
    }
}

// The target isn't checked here: reload puts whatever the owner then holds through validIndex.
// Without a setter the old index is simply shown again.
void InspectorSheet::page(qint64 to) {
    if (presentedIndex_.set)
        presentedIndex_.set(to);
    // The binding moved: show what it now holds (after the view's own event has finished).
    QTimer::singleShot(0, this, &InspectorSheet::reload);
}

void InspectorSheet::runPrefetch(qint64 index) {
    // Outdates the hints queued earlier. The number is compared before each hint, not once, since
    // the callback itself may lead to a page change halfway through the loop.
    const quint64 generation = ++prefetchGeneration_;
    if (!prefetch_)
        return;
    QTimer::singleShot(0, this, [this, index, generation] {
        for (qint64 i : prefetchOrder(index, items_.size())) {
            // A page change since then cancels the hints not yet given.
            if (generation != prefetchGeneration_ || !prefetch_)
                return;
            prefetch_(items_.at(i));
        }
    });
}
