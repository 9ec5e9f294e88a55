/*
 * Builds a titled group of rows in a box that can be tinted and can fold away. The folded state is
 * not stored here: it is read and written through the callbacks in expansion_, and updateExpansion
 * carries it over to the box, the chevron and the accessible description. A left click released on
 * the title row goes through the event filter to toggle. Rows and dividers live in the box's own
 * layout, and the box paints the divider lines itself, so that they cross its margins.
 */
#include "UI/MenuBar/MenuBarPanelSection.h"

#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"
#include "UI/MenuBar/PanelStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The light box: primary colour at 5 % with a border at 8 %, corner radius 8, and the divider
// lines across its whole width.
class SectionBox : public QWidget {
public:
    explicit SectionBox(QWidget *parent) : QWidget(parent) {}
    bool boxed = true;

protected:
    // Draws the fill, then the border, then the lines, so that the lines lie on top of both.
    void paintEvent(QPaintEvent *) override {
        if (!boxed)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = Tints::primary(palette());
        fill.setAlphaF(0.05);
        QColor stroke = Tints::primary(palette());
        stroke.setAlphaF(0.08);
        QPainterPath shape;
        // Inset by half the pen's width of 0.5, so the border stays inside the widget and is not
        // cut at its edges.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 8, 8);
        painter.fillPath(shape, fill);
        painter.setPen(QPen(stroke, 0.5));
        painter.drawPath(shape);
        painter.setPen(QPen(Tints::separator(palette()), 1));
        for (const QObject *child : children()) {
            const auto *divider = qobject_cast<const MenuBarPanelBoxDivider *>(child);
            if (!divider || !divider->isVisible())
                continue;
            // For a divider at y 20 and 15 high, center() gives 27; the half puts the line at
            // 27.5, so a pen of 1 fills just that pixel row.
            const double y = divider->geometry().center().y() + 0.5;
            painter.drawLine(QPointF(0, y), QPointF(width(), y));
        }
    }
};

} // namespace

MenuBarPanelBoxDivider::MenuBarPanelBoxDivider(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("boxDivider"));
    // An odd height leaves one middle pixel row for the line, with 7 above and 7 below.
    setFixedHeight(15);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MenuBarPanelBoxDivider::paintEvent(QPaintEvent *) {
    // Within a section box the divider only holds the space: its own width ends at the box's
    // margins, so it could not draw the full line.
    if (parentWidget() && parentWidget()->objectName() == QLatin1String("sectionBox"))
        return;
    QPainter painter(this);
    painter.setPen(QPen(Tints::separator(palette()), 1));
    const double y = height() / 2.0 + 0.5;
    painter.drawLine(QPointF(0, y), QPointF(width(), y));
}

// The chevron belongs to the title row, so a section without a title has neither a chevron nor a
// place to click. The three setters at the end need the box and its layout to exist.
MenuBarPanelSection::MenuBarPanelSection(std::optional<QString> title, bool boxed, QWidget *trailing,
                                         std::optional<Expansion> expansion, QWidget *parent)
    : QWidget(parent), expansion_(std::move(expansion)), boxed_(boxed) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    if (title) {
        titleRow_ = new QWidget(this);
        titleRow_->setObjectName(QStringLiteral("sectionTitleRow"));
        auto *row = new QHBoxLayout(titleRow_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        if (expansion_) {
            chevron_ =
                new SymbolView(QStringLiteral("chevron.right"), Tints::secondary(palette()), 9, titleRow_);
            row->addWidget(chevron_, 0, Qt::AlignVCenter);
        }
        title_ = PanelStyle::label(title->toUpper(), titleRow_);
        title_->setObjectName(QStringLiteral("sectionTitle"));
        PanelStyle::caption2(title_, true);
        Tints::setSecondary(title_);
        row->addWidget(title_);
        row->addStretch(1);
        row->addSpacing(8);
        layout->addWidget(titleRow_);
        titleRow_->installEventFilter(this);
        if (expansion_) {
            titleRow_->setAccessibleDescription(isExpanded() ? QStringLiteral("expanded")
                                                             : QStringLiteral("collapsed"));
        }
    }
    auto *box = new SectionBox(this);
    box_ = box;
    box_->setObjectName(QStringLiteral("sectionBox"));
    boxLayout_ = new QVBoxLayout(box_);
    boxLayout_->setSpacing(0);
    layout->addWidget(box_);
    setBoxed(boxed);
    setTrailing(trailing);
    updateExpansion();
}

// Takes ownership of the widget and deletes the one before it, so a caller must not go on using
// the old one. Passing the current widget again changes nothing.
void MenuBarPanelSection::setTrailing(QWidget *trailing) {
    if (trailing_ == trailing)
        return;
    delete trailing_;
    trailing_ = trailing;
    if (trailing_ && titleRow_) {
        trailing_->setParent(titleRow_);
        static_cast<QHBoxLayout *>(titleRow_->layout())->addWidget(trailing_);
        // Changing a widget's parent hides it, so it has to be shown again.
        trailing_->show();
    }
}

// The margins go with the tint: rows are set in by 10 and 8 inside a box, and lie flush with the
// section's edges without one.
void MenuBarPanelSection::setBoxed(bool boxed) {
    boxed_ = boxed;
    static_cast<SectionBox *>(box_)->boxed = boxed;
    if (boxed)
        boxLayout_->setContentsMargins(10, 8, 10, 8);
    else
        boxLayout_->setContentsMargins(0, 0, 0, 0);
    box_->update();
}

// A section with no expansion, or with no callback to ask, counts as open.
bool MenuBarPanelSection::isExpanded() const {
    return !expansion_ || !expansion_->isExpanded || expansion_->isExpanded();
}

void MenuBarPanelSection::toggle() {
    if (!expansion_ || !expansion_->setExpanded)
        return;
    // The state is asked for again after the setter, so the box follows what was really stored,
    // even if the callback kept the old value.
    expansion_->setExpanded(!isExpanded());
    updateExpansion();
}

// A change made behind the callbacks becomes visible only when this runs.
void MenuBarPanelSection::updateExpansion() {
    const bool expanded = isExpanded();
    box_->setVisible(expanded);
    if (chevron_)
        chevron_->setRotation(expanded ? 90 : 0);
    if (titleRow_ && expansion_)
        titleRow_->setAccessibleDescription(expanded ? QStringLiteral("expanded")
                                                     : QStringLiteral("collapsed"));
}

bool MenuBarPanelSection::eventFilter(QObject *watched, QEvent *event) {
    if (watched == titleRow_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        toggle();
        // The release is consumed only in a section that has an expansion; otherwise it goes on to
        // the title row.
        return expansion_.has_value();
    }
    return QWidget::eventFilter(watched, event);
}

void MenuBarPanelSection::addRow(QWidget *row) {
    row->setParent(box_);
    boxLayout_->addWidget(row);
    row->show();
}

void MenuBarPanelSection::addDivider() {
    boxLayout_->addWidget(new MenuBarPanelBoxDivider(box_));
}

// Each item is taken out of the layout first, which hands over its ownership, so the widget and
// the item are both deleted here. The widgets go at once, so this must not be called from a row's
// own event or signal handler.
void MenuBarPanelSection::clearRows() {
    while (QLayoutItem *item = boxLayout_->takeAt(0)) {
        if (QWidget *widget = item->widget())
            delete widget;
        delete item;
    }
}

// Dividers are left out, so a box holding a row, a divider and a row gives two widgets, in layout
// order.
QList<QWidget *> MenuBarPanelSection::rows() const {
    QList<QWidget *> list;
    for (int i = 0; i < boxLayout_->count(); ++i) {
        QWidget *widget = boxLayout_->itemAt(i)->widget();
        if (widget && !qobject_cast<MenuBarPanelBoxDivider *>(widget))
            list << widget;
    }
    return list;
}
