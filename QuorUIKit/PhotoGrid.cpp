#include "QuorUIKit/PhotoGrid.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextOption>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

// Paints the tiles that are in view and asks for thumbnails as tiles come into view.
class PhotoGridContent : public QWidget {
public:
    explicit PhotoGridContent(PhotoGrid *grid) : grid_(grid) {
        // The scroll area and layouts ask for the height of a width only when the policy says so.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        singleTap_.setSingleShot(true);
        connect(&singleTap_, &QTimer::timeout, this, [this] {
            const std::optional<QString> item = std::exchange(pendingTap_, std::nullopt);
            if (item)
                runOwnersCallback(grid_->options_.onTap, *item);
        });
    }

    PhotoGridLayout::Grid gridFor(double width) const {
        const PhotoGrid::Options &o = grid_->options_;
        const double offered = std::max(0.0, width - 2.0 * padding());
        PhotoGridLayout::Grid g;
        g.columns = o.maximumCellSize
                        ? PhotoGridLayout::fittedColumns(offered, o.minimumCellSize, o.cellSpacing,
                                                         *o.maximumCellSize, o.items.size())
                        : PhotoGridLayout::adaptiveColumns(offered, o.minimumCellSize, o.cellSpacing,
                                                           o.fixedCellSize);
        g.offeredWidth = offered;
        g.tileHeight = PhotoGridLayout::tileHeight(g.columns.width, o.aspectRatio);
        g.captionHeight = o.caption ? 6.0 + 2.0 * QFontMetricsF(captionFont()).lineSpacing() : 0.0;
        g.rowSpacing = std::isfinite(o.cellSpacing) ? std::max(0.0, o.cellSpacing) : 0.0;
        g.itemCount = o.items.size();
        return g;
    }
    PhotoGridLayout::Grid grid() const { return gridFor(width()); }

    int padding() const { return grid_->options_.includesScrollView ? PhotoGrid::padding : 0; }
    QPointF origin() const { return QPointF(padding(), padding()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override {
        const double h = gridFor(w).height() + 2.0 * padding();
        return int(std::min(std::ceil(h), 16777215.0));
    }
    QSize sizeHint() const override { return QSize(400, heightForWidth(400)); }

    QFont captionFont() const {
        QFont f = font();
        f.setPointSizeF(std::max(6.0, f.pointSizeF() * 0.85));
        return f;
    }

    void forgetShown() { shown_.clear(); }

protected:
    void paintEvent(QPaintEvent *event) override {
        const PhotoGrid::Options &o = grid_->options_;
        const PhotoGridLayout::Grid g = grid();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF exposed = QRectF(event->rect()).translated(-origin());
        const auto [first, last] = g.itemsBetween(exposed.top(), exposed.bottom());
        for (qint64 i = first; i < last; ++i)
            paintTile(painter, g, i);
        noteVisible(g);
        Q_UNUSED(o);
    }

    void mousePressEvent(QMouseEvent *event) override {
        pressed_ = itemAt(event->position());
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        const auto index = itemAt(event->position());
        const PhotoGrid::Options &o = grid_->options_;
        if (!index || index != pressed_ || !o.onTap)
            return;
        const QString item = o.items.at(*index);
        if (!o.onDoubleTap) {
            runOwnersCallback(o.onTap, item);
            return;
        }
        // A single click counts once a second click can no longer follow.
        pendingTap_ = item;
        singleTap_.start(QApplication::doubleClickInterval());
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override {
        singleTap_.stop();
        pendingTap_.reset();
        // The release that ends the double click is no single click.
        pressed_.reset();
        const auto index = itemAt(event->position());
        const PhotoGrid::Options &o = grid_->options_;
        if (index)
            runOwnersCallback(o.onDoubleTap, o.items.at(*index));
    }

private:
    // The owner may hand in new options from inside its callback, replacing the callback and the items:
    // a copy of each runs.
    static void runOwnersCallback(const std::function<void(const PhotoGrid::Item &)> &callback,
                                  PhotoGrid::Item item) {
        if (const std::function<void(const PhotoGrid::Item &)> copy = callback)
            copy(item);
    }

    std::optional<qint64> itemAt(QPointF position) const {
        const auto index = grid().itemAt(position - origin());
        if (!index || *index >= grid_->options_.items.size())
            return std::nullopt;
        return index;
    }

    void paintTile(QPainter &painter, const PhotoGridLayout::Grid &g, qint64 index) {
        const PhotoGrid::Options &o = grid_->options_;
        const QString &item = o.items.at(index);
        const QRectF whole = g.itemRect(index).translated(origin());
        const QRectF picture = g.pictureRect(index).translated(origin());
        const auto drawTile = [&] {
            PhotoGridCell cell;
            cell.thumbnail = o.thumbnailFor ? o.thumbnailFor(item) : std::nullopt;
            cell.cornerRadius = o.cornerRadius;
            cell.aspectRatio = o.aspectRatio;
            cell.contentMode = o.cellContentMode;
            cell.imagePadding = o.imagePadding;
            cell.style = o.cellStyle;
            cell.selected = o.isSelected ? o.isSelected(item) : false;
            if (o.cellOverlay)
                cell.overlay = [&](QPainter &p, const QRectF &tile) { o.cellOverlay(p, tile, item); };
            cell.paint(painter, picture);
            if (!o.caption)
                return;
            const std::optional<QString> text = o.caption(item);
            if (!text)
                return;
            painter.save();
            painter.setFont(captionFont());
            painter.setPen(palette().color(QPalette::WindowText));
            QTextOption option(Qt::AlignHCenter | Qt::AlignTop);
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            const QRectF captionRect(whole.left(), picture.bottom() + 6, whole.width(),
                                     whole.bottom() - picture.bottom() - 6);
            painter.setClipRect(captionRect);
            painter.drawText(captionRect, *text, option);
            painter.restore();
        };
        if (o.decorateCell)
            o.decorateCell(painter, whole, item, drawTile);
        else
            drawTile();
    }

    // Tiles that came into view since the last paint ask the owner for their thumbnails.
    void noteVisible(const PhotoGridLayout::Grid &g) {
        const QRectF visible = QRectF(visibleRegion().boundingRect()).translated(-origin());
        const auto [first, last] = g.itemsBetween(visible.top(), visible.bottom());
        QSet<QString> now;
        QStringList fresh;
        const PhotoGrid::Options &o = grid_->options_;
        for (qint64 i = first; i < last; ++i) {
            const QString &item = o.items.at(i);
            now.insert(item);
            if (!shown_.contains(item))
                fresh << item;
        }
        shown_ = now;
        if (fresh.isEmpty() || !o.requestThumbnail)
            return;
        QMetaObject::invokeMethod(
            this,
            [this, fresh] {
                for (const QString &item : fresh) {
                    if (shown_.contains(item))
                        runOwnersCallback(grid_->options_.requestThumbnail, item);
                }
            },
            Qt::QueuedConnection);
    }

    PhotoGrid *grid_;
    QSet<QString> shown_;
    std::optional<qint64> pressed_;
    std::optional<QString> pendingTap_;
    QTimer singleTap_;
};

PhotoGrid::PhotoGrid(Options options, QWidget *parent) : QWidget(parent), options_(std::move(options)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    content_ = new PhotoGridContent(this);
    if (options_.includesScrollView) {
        scrollArea_ = new QScrollArea(this);
        scrollArea_->setWidgetResizable(true);
        scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scrollArea_->setFrameShape(QFrame::NoFrame);
        scrollArea_->setWidget(content_);
        layout->addWidget(scrollArea_);
    } else {
        layout->addWidget(content_);
    }
}

void PhotoGrid::setOptions(Options options) {
    const qint64 trigger = options.scrollToTopTrigger;
    options.scrollToTopTrigger = options_.scrollToTopTrigger;
    // Whether the grid has its own scroll view is settled when it is made.
    options.includesScrollView = options_.includesScrollView;
    options_ = std::move(options);
    rebuild();
    setScrollToTopTrigger(trigger);
}

void PhotoGrid::setItems(const QList<Item> &items) {
    options_.items = items;
    rebuild();
}

void PhotoGrid::setScrollToTopTrigger(qint64 trigger) {
    if (trigger == options_.scrollToTopTrigger)
        return;
    options_.scrollToTopTrigger = trigger;
    if (!scrollArea_ || options_.items.isEmpty())
        return;
    auto *animation = new QPropertyAnimation(scrollArea_->verticalScrollBar(), "value", this);
    animation->setDuration(250);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setEndValue(scrollArea_->verticalScrollBar()->minimum());
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PhotoGrid::refresh() {
    content_->update();
}

void PhotoGrid::rebuild() {
    content_->forgetShown();
    content_->updateGeometry();
    content_->update();
}

PhotoGridLayout::Grid PhotoGrid::grid() const {
    return content_->grid();
}

std::optional<QRectF> PhotoGrid::tileRect(qint64 index) const {
    if (index < 0 || index >= options_.items.size())
        return std::nullopt;
    const QRectF inContent = content_->grid().itemRect(index).translated(content_->origin());
    return QRectF(content_->mapTo(this, inContent.topLeft().toPoint()), inContent.size());
}

TapGesturesModifier::TapGesturesModifier(QWidget *view, std::function<void()> onTap,
                                         std::function<void()> onDoubleTap)
    : QObject(view), onTap_(std::move(onTap)), onDoubleTap_(std::move(onDoubleTap)) {
    single_.setSingleShot(true);
    connect(&single_, &QTimer::timeout, this, [this] { runCopy(onTap_); });
    view->installEventFilter(this);
}

TapGesturesModifier *TapGesturesModifier::apply(QWidget *view, std::function<void()> onTap,
                                                std::function<void()> onDoubleTap) {
    if (!view || (!onTap && !onDoubleTap))
        return nullptr;
    return new TapGesturesModifier(view, std::move(onTap), std::move(onDoubleTap));
}

void TapGesturesModifier::runCopy(const std::function<void()> &callback) {
    // A tap that closes the view deletes this modifier, and with it the callback, while it runs.
    if (const std::function<void()> copy = callback)
        copy();
}

bool TapGesturesModifier::eventFilter(QObject *watched, QEvent *event) {
    auto *view = qobject_cast<QWidget *>(watched);
    if (!view || watched != parent())
        return false;
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !view->rect().contains(mouse->position().toPoint()))
            return false;
        if (std::exchange(endsDoubleClick_, false))
            return true; // the release of the second click
        if (!onDoubleTap_) {
            runCopy(onTap_);
        } else if (onTap_) {
            single_.start(QApplication::doubleClickInterval());
        }
        return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick && onDoubleTap_) {
        single_.stop();
        endsDoubleClick_ = true;
        runCopy(onDoubleTap_);
        return true;
    }
    return false;
}

FocusResignLayer::FocusResignLayer(QWidget *parent) : QWidget(parent) {}

void FocusResignLayer::mousePressEvent(QMouseEvent *event) {
    if (QWidget *focus = window()->focusWidget())
        focus->clearFocus();
    event->accept();
}

namespace {

class BackgroundClickFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            if (auto *widget = qobject_cast<QWidget *>(watched); widget && widget->window()->focusWidget())
                widget->window()->focusWidget()->clearFocus();
        }
        return false;
    }
};

} // namespace

void resignsFocusOnBackgroundClick(QWidget *view) {
    view->installEventFilter(new BackgroundClickFilter(view));
}

void resignKeyWindowFirstResponder() {
    if (!qApp)
        return;
    if (QWidget *window = QApplication::activeWindow(); window && window->focusWidget())
        window->focusWidget()->clearFocus();
}
