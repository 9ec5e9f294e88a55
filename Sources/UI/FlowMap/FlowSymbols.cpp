/*
 * Turns symbol names into icons of the desktop's icon theme and puts them on widgets and actions.
 * apply asks icon, which asks themeName; a symbol missing from the table or the theme gives a null
 * icon, and the target then keeps the icon it had.
 */
#include "UI/FlowMap/FlowSymbols.h"

#include <QAbstractButton>
#include <QAction>
#include <QHash>
#include <QLabel>

QString FlowSymbols::themeName(const QString &symbol) {
    static const QHash<QString, QString> names{
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("folder.badge.plus"), QStringLiteral("folder-new")},
        {QStringLiteral("network"), QStringLiteral("network-workgroup")},
        {QStringLiteral("list.bullet.rectangle"), QStringLiteral("view-list-details")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning")},
        {QStringLiteral("circle.circle"), QStringLiteral("media-record")},
        {QStringLiteral("arrow.up.forward"), QStringLiteral("go-next")},
        {QStringLiteral("arrow.up"), QStringLiteral("go-up")},
        {QStringLiteral("doc"), QStringLiteral("text-x-generic")},
        {QStringLiteral("ellipsis"), QStringLiteral("view-more-horizontal")},
        {QStringLiteral("chevron.up.2"), QStringLiteral("go-top")},
    };
    // An unlisted symbol gives an empty string, which icon checks for before asking the theme.
    return names.value(symbol);
}

QIcon FlowSymbols::icon(const QString &symbol) {
    const QString name = themeName(symbol);
    return name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
}

void FlowSymbols::apply(QObject *target, const QString &symbol) {
    if (!target)
        return;
    // Set before the icon is looked up, so the target carries the symbol's name even when the
    // theme has no icon and the function returns early.
    target->setProperty("symbol", symbol);
    const QIcon themed = icon(symbol);
    if (themed.isNull())
        return;
    if (auto *button = qobject_cast<QAbstractButton *>(target))
        button->setIcon(themed);
    else if (auto *action = qobject_cast<QAction *>(target))
        action->setIcon(themed);
    else if (auto *label = qobject_cast<QLabel *>(target))
        label->setPixmap(themed.pixmap(9, 9));
}
