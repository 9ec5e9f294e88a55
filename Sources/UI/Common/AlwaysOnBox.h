#pragma once

class QAbstractButton;

// A ticked box that cannot be unticked (a folder that is always backed up) stays disabled, but is drawn
// in the colours of an enabled one: greyed, a tick reads as switched off.
namespace AlwaysOnBox {
void apply(QAbstractButton *box);
} // namespace AlwaysOnBox
