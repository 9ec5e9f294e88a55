/*
 * Turns one snapshot of facts into an ordered attention list, and derives the headline from
 * whether that list is empty. A running backup overrides the list, and the list overrides an
 * incomplete setup.
 */
#include "App/MenuBar/PanelAttention.h"

#include <QHash>

namespace PanelAttention {

QList<PanelAttentionItem> panelAttentionItems(const PanelFacts &facts) {
    QList<PanelAttentionItem> items;
    if (facts.staleText) {
        items.append({QStringLiteral("stale"), QStringLiteral("clock.badge.exclamationmark"),
                      *facts.staleText, PanelTint::red,
                      *facts.staleText +
                          QStringLiteral("\nEvery switched-on folder has to finish for a backup to count.")});
    }
    const bool complete = facts.setupState == SetupState::setUp;
    QHash<QString, int> seen;
    for (const QString &problem : facts.refusalReasons) {
        // Without this skip a bare missing-folder sentence would fill the list, and the headline
        // would read "Needs attention" instead of "Not set up".
        if (!complete && facts.setupMessages.contains(problem))
            continue;
        // Counted after the skip, so ids number only listed items: "problem-X", then
        // "problem-X#2".
        const int count = ++seen[problem];
        QString id = QStringLiteral("problem-") + problem;
        if (count > 1)
            id += QStringLiteral("#") + QString::number(count);
        items.append(
            {id, QStringLiteral("exclamationmark.triangle.fill"), problem, PanelTint::orange, std::nullopt});
    }
    return items;
}

std::optional<QString> panelHeadline(const PanelFacts &facts) {
    if (facts.isRunning)
        return QStringLiteral("Backing up…");
    if (!panelAttentionItems(facts).isEmpty())
        return QStringLiteral("Needs attention");
    if (facts.setupState != SetupState::setUp)
        return QStringLiteral("Not set up");
    return std::nullopt;
}

} // namespace PanelAttention
