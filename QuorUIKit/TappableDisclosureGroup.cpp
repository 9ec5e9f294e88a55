/*
 * Builds a section from a clickable header row and a content widget below it. A click runs toggle,
 * then setExpanded, which writes the flag to the binding or to expanded_ and calls refresh. What
 * is drawn follows isExpanded: refresh sets the content's visibility, and the chevron asks for its
 * angle while painting.
 */
#include "QuorUIKit/TappableDisclosureGroup.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

// The header: a button with no border or background whose whole rectangle takes the click.
class TappableDisclosureGroup::Header : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    // The base class leaves painting pure virtual, so this must exist; label and chevron draw
    // themselves as child widgets.
    void paintEvent(QPaintEvent *) override {}
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
};

// "chevron.right" in the secondary colour, turned by the group's rotation.
class TappableDisclosureGroup::Chevron : public QWidget {
public:
    // The group is kept apart from the parent, since the group's constructor moves the chevron
    // into the header afterwards.
    explicit Chevron(TappableDisclosureGroup *group) : QWidget(group), group_(group) {
        setFixedSize(12, 12);
        setProperty("symbol", QStringLiteral("chevron.right"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(rect().center());
        // The tip at (2, 0) points right; turned by 90 degrees it lands at (0, 2), pointing down.
        p.rotate(group_->chevronRotation());
        QPen pen(palette().color(QPalette::PlaceholderText), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        // Drawn by hand: the chevron must read the same with or without an icon theme.
        p.drawPolyline(QPolygonF({QPointF(-2, -4), QPointF(2, 0), QPointF(-2, 4)}));
    }

private:
    TappableDisclosureGroup *group_;
};

TappableDisclosureGroup::TappableDisclosureGroup(QWidget *label, QWidget *content, QWidget *parent)
    : QWidget(parent), label_(label), content_(content) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    header_ = new Header(this);
    header_->setObjectName(QStringLiteral("disclosureHeader"));
    header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    headerLayout_ = new QHBoxLayout(header_);
    headerLayout_->setContentsMargins(0, 0, 0, 0);
    chevron_ = new Chevron(this);
    chevron_->setParent(header_);
    // The label and the content become part of the group's widget tree and must not be null. The
    // label ignores the mouse so that a press on it reaches the header; controls inside it get no
    // clicks either.
    label_->setParent(header_);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(header_, &QAbstractButton::clicked, this, &TappableDisclosureGroup::toggle);
    stack->addWidget(header_);
    content_->setParent(this);
    content_->setSizePolicy(QSizePolicy::Expanding, content_->sizePolicy().verticalPolicy());
    stack->addWidget(content_);
    arrange();
    refresh();
}

void TappableDisclosureGroup::arrange() {
    // Deleting a layout item leaves its widget alive, so chevron and label can be added again.
    // Without emptying the row, stretches from earlier styles would pile up.
    while (headerLayout_->count() > 0)
        delete headerLayout_->takeAt(0);
    for (const TappableDisclosureGroupStyle::HeaderPart part : style_.headerOrder().parts) {
        switch (part) {
        case TappableDisclosureGroupStyle::HeaderPart::chevron:
            headerLayout_->addWidget(chevron_);
            break;
        case TappableDisclosureGroupStyle::HeaderPart::label:
            headerLayout_->addWidget(label_);
            break;
        case TappableDisclosureGroupStyle::HeaderPart::spacer:
            headerLayout_->addStretch(1);
            break;
        }
    }
}

void TappableDisclosureGroup::setDisclosureStyle(const TappableDisclosureGroupStyle &style) {
    style_ = style;
    arrange();
}

bool TappableDisclosureGroup::isExpanded() const {
    return binding_.get ? binding_.value() : expanded_;
}

void TappableDisclosureGroup::setExpanded(bool expanded) {
    if (expanded == isExpanded())
        return;
    if (binding_.get)
        binding_.setValue(expanded);
    else
        expanded_ = expanded;
    // Refresh reads the flag back, so it has to follow the write; listeners are told after the
    // content's visibility is set.
    refresh();
    emit expandedChanged(expanded);
}

void TappableDisclosureGroup::setExpandedBinding(KitBinding<bool> binding) {
    binding_ = std::move(binding);
    refresh();
}

void TappableDisclosureGroup::toggle() {
    setExpanded(!isExpanded());
}

void TappableDisclosureGroup::refresh() {
    content_->setVisible(isExpanded());
    chevron_->update();
}
