/*
 * Shows a folder's connection as a badge whose symbol, label, tint and tooltip all come from
 * ConnectionTagLook. setSlot() stores the slot and derives the look from it; a change reported by
 * VolumeFactsCache for the same path runs it again. sizeHint() and paintEvent() use the same font
 * and paddings, so a change to the layout of one has to be made in the other.
 */
#include "UI/Common/ConnectionTag.h"

#include "App/VolumeFactsCache.h"

#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"

#include <QPainter>

namespace {
constexpr int kHorizontalPadding = 7;
constexpr int kVerticalPadding = 2;
constexpr int kSymbolGap = 3;
} // namespace

ConnectionTag::ConnectionTag(const FolderSlot &slot, QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // What the folder's disk says of itself comes from a worker, some time after the question.
    connect(&VolumeFactsCache::shared(), &VolumeFactsCache::changed, this, [this](const QString &path) {
        // The signal is shared by all paths, so other folders' news is skipped. The slot itself is
        // unchanged; only the look derived from it may differ now.
        if (slot_.path == path)
            setSlot(slot_);
    });
    setSlot(slot);
}

void ConnectionTag::setSlot(const FolderSlot &slot) {
    slot_ = slot;
    const ConnectionTagLook look = ConnectionTagLook::of(slot);
    // An unchanged look needs no new layout or repaint. The label test lets the first call through
    // even if the look equals the default one, since look_ has no label until it has been set.
    if (look == look_ && !look_.label.isEmpty())
        return;
    look_ = look;
    setToolTip(look_.help);
    setProperty("symbol", look_.systemImage);
    setAccessibleName(look_.label);
    // The label's width is part of sizeHint(), so the surrounding layout has to ask again.
    updateGeometry();
    update();
}

QColor ConnectionTag::tintColor(ConnectionTagLook::Tint tint) {
    switch (tint) {
    case ConnectionTagLook::Tint::purple:
        return Tints::purple();
    case ConnectionTagLook::Tint::blue:
        return Tints::blue();
    case ConnectionTagLook::Tint::gray:
        return Tints::gray();
    }
    return Tints::gray();
}

QFont ConnectionTag::badgeFont() const {
    QFont font = this->font();
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    return font;
}

QSize ConnectionTag::sizeHint() const {
    const QFontMetrics metrics(badgeFont());
    // With a font height of 12 the symbol is 10 wide, so the badge is 27 wide plus the label, and
    // 16 high.
    const int symbol = metrics.height() - 2;
    return {kHorizontalPadding * 2 + symbol + kSymbolGap + metrics.horizontalAdvance(look_.label),
            kVerticalPadding * 2 + metrics.height()};
}

void ConnectionTag::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = tintColor(look_.tint);
    QColor fill = tint;
    fill.setAlphaF(0.12);
    const QRectF bounds(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    const QFont font = badgeFont();
    const QFontMetrics metrics(font);
    const int symbol = metrics.height() - 2;
    const QRectF symbolRect(kHorizontalPadding, (bounds.height() - symbol) / 2, symbol, symbol);
    Symbols::paint(painter, symbolRect, look_.systemImage, tint);
    painter.setFont(font);
    painter.setPen(tint);
    // The rectangle reaches past the right edge, but the text is left-aligned and sizeHint() has
    // reserved the label's width and the right padding.
    painter.drawText(QRectF(symbolRect.right() + kSymbolGap, 0, bounds.width(), bounds.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, look_.label);
}
