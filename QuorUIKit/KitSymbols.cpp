/*
 * Maps a fixed set of symbol names to desktop theme icons, with one Unicode character per symbol
 * for themes that lack them. Two static tables, built on first use, hold the theme names and the
 * characters; icon() walks the first, and the three drawing functions turn to the second only when
 * it returns a null icon. Buttons and labels are left carrying the symbol's name as a property,
 * while paint() draws straight into a caller's painter and records nothing.
 */
#include "QuorUIKit/KitSymbols.h"

#include <QAbstractButton>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRectF>

#include <algorithm>
#include <cmath>

namespace KitSymbols {

QStringList themeNames(const QString &symbol) {
    static const QHash<QString, QStringList> table = {
        {QStringLiteral("doc.on.doc"), {QStringLiteral("edit-copy")}},
        {QStringLiteral("checkmark"), {QStringLiteral("object-select"), QStringLiteral("dialog-ok")}},
        {QStringLiteral("square.and.arrow.up"),
         {QStringLiteral("document-send"), QStringLiteral("folder-open")}},
        {QStringLiteral("arrow.clockwise"), {QStringLiteral("view-refresh")}},
        {QStringLiteral("trash"), {QStringLiteral("user-trash"), QStringLiteral("edit-delete")}},
        {QStringLiteral("magnifyingglass"), {QStringLiteral("edit-find"), QStringLiteral("system-search")}},
        {QStringLiteral("xmark.circle.fill"), {QStringLiteral("edit-clear"), QStringLiteral("window-close")}},
        {QStringLiteral("eye.slash"), {QStringLiteral("view-hidden"), QStringLiteral("view-conceal")}},
        {QStringLiteral("doc.text"), {QStringLiteral("text-x-generic")}},
        {QStringLiteral("exclamationmark.triangle.fill"), {QStringLiteral("dialog-warning")}},
        {QStringLiteral("info.circle"), {QStringLiteral("dialog-information")}},
        {QStringLiteral("chevron.right"), {QStringLiteral("go-next")}},
        {QStringLiteral("folder"), {QStringLiteral("folder")}},
    };
    return table.value(symbol);
}

QString fallbackGlyph(const QString &symbol) {
    static const QHash<QString, QString> table = {
        {QStringLiteral("doc.on.doc"), QStringLiteral("\u2750")},
        {QStringLiteral("checkmark"), QStringLiteral("\u2713")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("\u21E7")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("\u21BB")},
        {QStringLiteral("trash"), QStringLiteral("\u232B")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("\u2315")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("\u2297")},
        {QStringLiteral("eye.slash"), QStringLiteral("\u25CC")},
        {QStringLiteral("doc.text"), QStringLiteral("\u2630")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("\u26A0")},
        {QStringLiteral("info.circle"), QStringLiteral("\u24D8")},
        {QStringLiteral("chevron.right"), QStringLiteral("\u203A")},
        {QStringLiteral("folder"), QStringLiteral("\u25A1")},
    };
    return table.value(symbol);
}

QIcon icon(const QString &symbol) {
    // The order of the names is the preference: "trash" tries "user-trash" first and "edit-delete"
    // only when the theme lacks that. An unknown symbol has no names, so the loop never runs and
    // the icon is null.
    for (const QString &name : themeNames(symbol)) {
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return {};
}

void setButtonSymbol(QAbstractButton *button, const QString &symbol) {
    const QIcon shown = icon(symbol);
    button->setIcon(shown);
    // A button that never had the property yields an invalid variant, which reads as false.
    const bool usesFallback = button->property("symbolFallback").toBool();
    if (shown.isNull() && (button->text().isEmpty() || usesFallback)) {
        button->setText(fallbackGlyph(symbol));
        button->setProperty("symbolFallback", true);
    } else if (usesFallback) {
        button->setText(QString());
        button->setProperty("symbolFallback", false);
    }
    button->setProperty("symbol", symbol);
}

void setLabelSymbol(QLabel *label, const QString &symbol, int side) {
    const QIcon shown = icon(symbol);
    if (shown.isNull()) {
        QFont font = label->font();
        // Qt accepts only pixel sizes above zero, so a side of 0 still asks for 1.
        font.setPixelSize(std::max(1, side));
        label->setFont(font);
        label->setText(fallbackGlyph(symbol));
    } else {
        label->setPixmap(shown.pixmap(side, side));
    }
    label->setMinimumSize(side, side);
    label->setProperty("symbol", symbol);
}

void paint(QPainter &painter, const QRectF &bounds, const QString &symbol, const QColor &tint) {
    if (!bounds.isValid())
        return;
    const QIcon shown = icon(symbol);
    const double side = std::min(bounds.width(), bounds.height());
    if (shown.isNull()) {
        painter.save();
        QFont font = painter.font();
        // A side of 12.4 gives a 12 pixel font and 0.3 gives 1; the upper limit also keeps the
        // conversion to int in range.
        font.setPixelSize(int(std::clamp(std::round(side), 1.0, 1024.0)));
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(tint);
        painter.drawText(bounds, Qt::AlignCenter, fallbackGlyph(symbol));
        painter.restore();
        return;
    }
    // Rounding up avoids enlarging a smaller image: a side of 16.2 requests 17 pixels and is drawn
    // scaled down to 16.2.
    const int pixels = int(std::clamp(std::ceil(side), 1.0, 1024.0));
    QPixmap shape = shown.pixmap(pixels, pixels);
    {
        // The inner block ends this painter before the pixmap is drawn. SourceIn keeps the icon's
        // alpha and replaces its colours with the tint.
        QPainter recolour(&shape);
        recolour.setCompositionMode(QPainter::CompositionMode_SourceIn);
        recolour.fillRect(shape.rect(), tint);
    }
    // The square is centred in the bounds: for 40 by 20 at the origin the side is 20, and the
    // target runs from x 10 to 30.
    const QRectF target(bounds.center().x() - side / 2, bounds.center().y() - side / 2, side, side);
    painter.drawPixmap(target, shape, QRectF(shape.rect()));
}

} // namespace KitSymbols
