/*
 * Copies the box's active brushes over its disabled ones, as they are at the time of the call; the
 * enabled state is left alone.
 */
#include "UI/Common/AlwaysOnBox.h"

#include <QAbstractButton>
#include <QPalette>

namespace AlwaysOnBox {

void apply(QAbstractButton *box) {
    if (!box)
        return;
    QPalette palette = box->palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto colourRole = QPalette::ColorRole(role);
        palette.setBrush(QPalette::Disabled, colourRole, palette.brush(QPalette::Active, colourRole));
    }
    box->setPalette(palette);
}

} // namespace AlwaysOnBox
