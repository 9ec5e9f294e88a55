#pragma once

#include "App/MenuBar/PanelTint.h"

#include <QString>

#include <optional>

// One line of the small windows' attention list: a stale backup or a setup problem.
struct PanelAttentionItem {
    // "stale", or "problem-" and the sentence.
    QString id;
    QString systemImage;
    QString text;
    PanelTint tint = PanelTint::orange;
    // The tooltip; `text` when absent.
    std::optional<QString> help;

    QString toolTip() const { return help.value_or(text); }

    friend bool operator==(const PanelAttentionItem &, const PanelAttentionItem &) = default;
};
