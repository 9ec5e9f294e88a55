#pragma once

#include "UI/Common/HoverCircleButtonStyle.h"

#include <functional>

// The round close button that stands where the desktop's close button would be: an "xmark" in the
// hover circle, red under the pointer. A press tells `onClose` (when given) and then closes its
// window as the window's own close button would.
class WindowCloseButton : public HoverCircleBody {
    Q_OBJECT
public:
    explicit WindowCloseButton(std::function<void(QWidget *window)> onClose = {}, QWidget *parent = nullptr);

private:
    std::function<void(QWidget *window)> onClose_;
};
