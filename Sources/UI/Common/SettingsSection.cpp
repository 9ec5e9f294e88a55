/*
 * Builds the card around a block of settings: a heading, then the content, which a collapsible
 * card hides while closed. A click on the header button runs toggle, which hands the opposite
 * state to the caller's set function; refresh then reads it back through get and passes it to
 * header and content. The section stores no open state itself, so a value changed elsewhere shows
 * only after refresh.
 */
#include "UI/Common/SettingsSection.h"

#include "UI/Common/PlainText.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

QWidget *titleRow(const QString &title, const QString &systemImage, QWidget *parent,
                  QHBoxLayout **layoutOut) {
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *symbol = new SymbolView(systemImage, Tints::secondary(row->palette()), 14, row);
    layout->addWidget(symbol, 0, Qt::AlignVCenter);
    auto *label = new QLabel(title, row);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("sectionTitle"));
    Tints::setRelativeFont(label, 0.92, false, true);
    Tints::setSecondary(label);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    if (layoutOut)
        *layoutOut = layout;
    return row;
}

} // namespace

SectionHeaderButton::SectionHeaderButton(const QString &title, const QString &systemImage, QWidget *parent)
    : QAbstractButton(parent) {
    // This text is not drawn, since paintEvent is empty: the visible title is the label titleRow
    // makes.
    setText(PlainText::buttonText(title));
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(6);
    chevron_ = new SymbolView(QStringLiteral("chevron.right"), Tints::secondary(palette()), 12, this);
    layout_->addWidget(chevron_, 0, Qt::AlignVCenter);
    QHBoxLayout *inner = nullptr;
    QWidget *row = titleRow(title, systemImage, this, &inner);
    // Holds for the row's children too, so a press on the symbol or title lands on the button.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout_->addWidget(row, 0, Qt::AlignVCenter);
    layout_->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setOpen(false);
}

void SectionHeaderButton::setOpen(bool open) {
    open_ = open;
    chevron_->setRotation(open ? 90 : 0);
    setToolTip(open ? QStringLiteral("Hide") : QStringLiteral("Show"));
    if (summary_)
        summary_->setVisible(!open);
}

void SectionHeaderButton::setSummary(QWidget *summary) {
    // Destroying the old summary also takes it out of the layout; null leaves the header without
    // one.
    delete summary_;
    summary_ = summary;
    if (summary_) {
        summary_->setParent(this);
        summary_->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout_->addWidget(summary_, 0, Qt::AlignVCenter);
        // Has to follow setParent, which hides the widget it moves.
        summary_->setVisible(!open_);
    }
}

QSize SectionHeaderButton::sizeHint() const {
    return layout_->sizeHint();
}

void SectionHeaderButton::paintEvent(QPaintEvent *) {}

SettingsSection::SettingsSection(const QString &title, const QString &systemImage,
                                 std::optional<Expansion> isExpanded, QWidget *summary, QWidget *content,
                                 QWidget *parent)
    : Card(new QWidget, parent), title_(title), expansion_(std::move(isExpanded)), content_(content) {
    setObjectName(QStringLiteral("section:") + title);
    auto *column = new QVBoxLayout(Card::content());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (expansion_) {
        header_ = new SectionHeaderButton(title, systemImage, Card::content());
        heading_ = header_;
        header_->setSummary(summary);
        connect(header_, &QAbstractButton::clicked, this, &SettingsSection::toggle);
    } else {
        heading_ = titleRow(title, systemImage, Card::content(), nullptr);
        // Owned here, but a fixed section has nowhere to show it.
        delete summary;
    }
    column->addWidget(heading_);
    if (content_)
        column->addWidget(content_);
    // Comes after the layout has given the content its parent: shown without one, it would open as
    // a window of its own.
    refresh();
}

bool SettingsSection::isOpen() const {
    // A fixed section is always open; a collapsible one without a get function counts as closed.
    return !expansion_ || (expansion_->get && expansion_->get());
}

void SettingsSection::refresh() {
    const bool open = isOpen();
    if (header_)
        header_->setOpen(open);
    if (content_)
        content_->setVisible(open);
}

void SettingsSection::setSummary(QWidget *summary) {
    if (header_)
        header_->setSummary(summary);
    else
        delete summary;
}

void SettingsSection::toggle() {
    if (!expansion_ || !expansion_->set)
        return;
    // While get returns false, set receives true; if the caller turns that down, get still returns
    // false and the section stays closed.
    expansion_->set(!isOpen());
    refresh();
}
