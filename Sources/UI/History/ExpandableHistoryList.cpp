/*
 * Draws a column of foldable rows and rebuilds it from scratch whenever new items are set. Each
 * shown item gets an Entry with raw pointers to its widgets, while the set of unfolded ids lives
 * outside the entries and so survives a rebuild. A click on a header runs toggle, which changes
 * that set and then has updateEntry bring the chevron and the detail into line with it. Details
 * are made on the first unfolding and kept until the next rebuild.
 */
#include "UI/History/ExpandableHistoryList.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// A small chevron pointing right, or down while its entry is unfolded.
class HistoryChevron : public QWidget {
public:
    explicit HistoryChevron(QWidget *parent) : QWidget(parent), turn_(this) {
        setFixedSize(10, 10);
        // A short, slightly springy quarter turn.
        turn_.setDuration(200);
        turn_.setEasingCurve(QEasingCurve::OutBack);
        connect(&turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            angle_ = value.toDouble();
            update();
        });
    }
    void setOpen(bool open, bool animated) {
        // Without this return, a repeated call for the same state would stop a turn under way and
        // start it anew.
        if (open == open_)
            return;
        open_ = open;
        turn_.stop();
        if (!animated) {
            angle_ = open ? 90 : 0;
            update();
            return;
        }
        // The turn starts from the angle now drawn, so a click halfway through, say at 40 degrees,
        // turns back from 40 without a jump.
        turn_.setStartValue(angle_);
        turn_.setEndValue(open ? 90.0 : 0.0);
        turn_.start();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(angle_);
        QPen pen(palette().color(QPalette::PlaceholderText), 1.6);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        QPainterPath path;
        path.moveTo(-1.5, -3.5);
        path.lineTo(2, 0);
        path.lineTo(-1.5, 3.5);
        painter.drawPath(path);
    }

private:
    bool open_ = false;
    double angle_ = 0;
    QVariantAnimation turn_;
};

// Fades a widget in, or out and then hides it.
void fade(QWidget *widget, bool in) {
    auto *effect = new QGraphicsOpacityEffect(widget);
    // The widget owns its effect and deletes the former one here, so a new fade replaces one still
    // under way.
    widget->setGraphicsEffect(effect);
    auto *animation = new QPropertyAnimation(effect, "opacity", widget);
    animation->setDuration(in ? 200 : 150);
    animation->setStartValue(in ? 0.0 : 1.0);
    animation->setEndValue(in ? 1.0 : 0.0);
    QObject::connect(animation, &QPropertyAnimation::finished, widget, [widget, effect, in] {
        // A newer fade has taken over.
        if (widget->graphicsEffect() != effect)
            return;
        widget->setGraphicsEffect(nullptr);
        if (!in)
            widget->hide();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The header row: its whole rectangle, empty space included, takes clicks.
class Header : public QWidget {
public:
    Header(std::function<void()> onClick, QWidget *parent) : QWidget(parent), onClick_(std::move(onClick)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The press is accepted so that it does not go on to the parent and the matching release comes
    // here.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override {
        // Only a left button let go inside the row counts, so dragging off the row before letting
        // go cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            onClick_();
        event->accept();
    }

private:
    std::function<void()> onClick_;
};

} // namespace

struct ExpandableHistoryList::Entry {
    QString id;
    // Copied from the item. It may be empty; the row then unfolds to nothing but a turned chevron.
    std::function<QWidget *()> makeDetail;
    QWidget *box = nullptr;
    QWidget *header = nullptr;
    HistoryChevron *chevron = nullptr;
    // Null until the first unfolding, then the holder around the detail view, kept while folded.
    QWidget *detail = nullptr;
};

ExpandableHistoryList::ExpandableHistoryList(QWidget *parent) : QWidget(parent) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

// Out of line, where Entry is complete.
ExpandableHistoryList::~ExpandableHistoryList() = default;

void ExpandableHistoryList::setItems(const QList<Item> &items, qint64 limit, const QString &emptyText) {
    items_ = items;
    // A negative limit counts as 0, which shows no rows, and no empty text either if there are
    // items.
    limit_ = std::max<qint64>(0, limit);
    emptyText_ = emptyText;
    rebuild();
}

void ExpandableHistoryList::toggle(const QString &id) {
    // The id is recorded even when no row on screen has it; a later rebuild that shows such an
    // item brings it up unfolded.
    if (open_.contains(id))
        open_.remove(id);
    else
        open_.insert(id);
    for (const std::unique_ptr<Entry> &entry : entries_) {
        if (entry->id == id)
            updateEntry(*entry, true);
    }
}

QList<QWidget *> ExpandableHistoryList::headers() const {
    QList<QWidget *> result;
    for (const std::unique_ptr<Entry> &entry : entries_)
        result.append(entry->header);
    return result;
}

QWidget *ExpandableHistoryList::detailOf(const QString &id) const {
    for (const std::unique_ptr<Entry> &entry : entries_) {
        if (entry->id == id && open_.contains(id))
            return entry->detail;
    }
    return nullptr;
}

void ExpandableHistoryList::clearEntries() {
    while (QLayoutItem *item = layout_->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // Deletion waits for the event loop, because a rebuild may be set off from a handler
            // of one of these very widgets. Hiding them first takes them off the screen at once.
            widget->deleteLater();
        }
        delete item;
    }
    entries_.clear();
    dividers_.clear();
    emptyLabel_ = nullptr;
}

void ExpandableHistoryList::rebuild() {
    clearEntries();
    if (items_.isEmpty()) {
        emptyLabel_ = new QLabel(emptyText_, this);
        emptyLabel_->setTextFormat(Qt::PlainText);
        emptyLabel_->setForegroundRole(QPalette::PlaceholderText);
        layout_->addWidget(emptyLabel_);
        layout_->addStretch(1);
        return;
    }
    // With a limit of 5 and 3 items this is 3; with 8 items it is 5.
    const qsizetype shown = std::min<qint64>(limit_, items_.size());
    for (qsizetype i = 0; i < shown; ++i) {
        const Item &item = items_.at(i);
        auto owned = std::make_unique<Entry>(Entry{item.id, item.detail});
        Entry *entry = owned.get();
        entry->box = new QWidget(this);
        auto *box = new QVBoxLayout(entry->box);
        box->setContentsMargins(0, 3, 0, 3);
        box->setSpacing(4);

        // The click handler keeps its own copy of the id, since item refers into items_, which the
        // next setItems replaces.
        const QString id = item.id;
        entry->header = new Header([this, id] { toggle(id); }, entry->box);
        auto *header = new QHBoxLayout(entry->header);
        header->setContentsMargins(0, 0, 0, 0);
        header->setSpacing(6);
        entry->chevron = new HistoryChevron(entry->header);
        header->addWidget(entry->chevron, 0, Qt::AlignVCenter);
        if (item.row) {
            QWidget *row = item.row();
            row->setParent(entry->header);
            header->addWidget(row, 0, Qt::AlignVCenter);
        }
        header->addStretch(1);
        box->addWidget(entry->header);
        layout_->addWidget(entry->box);
        entries_.push_back(std::move(owned));
        // Rows that were unfolded before the rebuild come back open at once, without a turn or a
        // fade.
        updateEntry(*entry, false);

        if (i + 1 < shown) {
            auto *divider = new QFrame(this);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            auto *half = new QGraphicsOpacityEffect(divider);
            half->setOpacity(0.5);
            divider->setGraphicsEffect(half);
            layout_->addWidget(divider);
            dividers_.append(divider);
        }
    }
    // Entries keep their own height; spare room stays below the last one.
    layout_->addStretch(1);
}

void ExpandableHistoryList::updateEntry(Entry &entry, bool animated) {
    const bool open = open_.contains(entry.id);
    entry.chevron->setOpen(open, animated);
    if (open && !entry.detail && entry.makeDetail) {
        QWidget *detail = entry.makeDetail();
        auto *holder = new QWidget(entry.box);
        auto *inset = new QVBoxLayout(holder);
        // 16 is the chevron's width of 10 plus the header's spacing of 6, so the detail lines up
        // with the row's content.
        inset->setContentsMargins(16, 0, 0, 4);
        detail->setParent(holder);
        inset->addWidget(detail);
        entry.box->layout()->addWidget(holder);
        entry.detail = holder;
    }
    if (!entry.detail)
        return;
    if (open) {
        entry.detail->show();
        if (animated)
            fade(entry.detail, true);
    } else if (animated && entry.detail->isVisible()) {
        // isVisible is also false while the whole list is hidden; there is nothing to fade then,
        // and the detail is hidden directly.
        fade(entry.detail, false);
    } else {
        entry.detail->hide();
    }
}
