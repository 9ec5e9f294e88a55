/*
 * Sets up the button's look and accessible name, and connects its click to the callback and the
 * closing of the window around it.
 */
#include "UI/MenuBar/WindowCloseButton.h"

#include "UI/Common/Tints.h"

WindowCloseButton::WindowCloseButton(std::function<void(QWidget *window)> onClose, QWidget *parent)
    : HoverCircleBody(QStringLiteral("xmark"), HoverCircleButtonStyle{22, Tints::red()}, parent),
      onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("closeButton"));
    setToolTip(QStringLiteral("Close"));
    setAccessibleName(QStringLiteral("Close"));
    connect(this, &QAbstractButton::clicked, this, [this] {
        QWidget *hosting = window();
        // window() returns the button itself when no window encloses it; the click then does
        // nothing.
        if (!hosting || hosting == this)
            return;
        if (onClose_)
            onClose_(hosting);
        hosting->close();
    });
}
