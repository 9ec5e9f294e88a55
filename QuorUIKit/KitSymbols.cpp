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

QIcon icon(const QString &symbol) {
    for (const QString &name : themeNames(symbol)) {
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return {};
}

void setButtonSymbol(QAbstractButton *button, const QString &symbol) {
    button->setIcon(icon(symbol));
    button->setProperty("symbol", symbol);
}

void setLabelSymbol(QLabel *label, const QString &symbol, int side) {
    const QIcon shown = icon(symbol);
    label->setPixmap(shown.isNull() ? QPixmap() : shown.pixmap(side, side));
    label->setMinimumSize(side, side);
    label->setProperty("symbol", symbol);
}

void paint(QPainter &painter, const QRectF &bounds, const QString &symbol, const QColor &tint) {
    const QIcon shown = icon(symbol);
    if (shown.isNull() || !bounds.isValid())
        return;
    const double side = std::min(bounds.width(), bounds.height());
    const int pixels = int(std::clamp(std::ceil(side), 1.0, 1024.0));
    QPixmap shape = shown.pixmap(pixels, pixels);
    {
        QPainter recolour(&shape);
        recolour.setCompositionMode(QPainter::CompositionMode_SourceIn);
        recolour.fillRect(shape.rect(), tint);
    }
    const QRectF target(bounds.center().x() - side / 2, bounds.center().y() - side / 2, side, side);
    painter.drawPixmap(target, shape, QRectF(shape.rect()));
}

} // namespace KitSymbols
