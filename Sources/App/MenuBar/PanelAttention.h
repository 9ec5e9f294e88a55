#pragma once

#include "App/MenuBar/PanelAttentionItem.h"
#include "App/MenuBar/PanelFacts.h"

#include <QList>

// The few things that need the person, listed above the folder rows, and the one-word headline of
// the small windows.
namespace PanelAttention {

// The stale-backup item first, then one item per setup problem; while the setup is incomplete the
// sentences that only say a folder is missing are left out. A sentence that comes twice keeps a
// distinct id ("…#2").
QList<PanelAttentionItem> panelAttentionItems(const PanelFacts &facts);
// "Backing up…", "Needs attention", "Not set up" or none.
std::optional<QString> panelHeadline(const PanelFacts &facts);

} // namespace PanelAttention
