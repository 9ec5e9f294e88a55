#pragma once

#include <QPushButton>

#include <functional>

class FlipCardIcon;

// The button that turns the small windows' card: its icon previews the face a press turns up.
class MapStatusFlipButton : public QPushButton {
    Q_OBJECT
public:
    MapStatusFlipButton(bool showingStatus, std::function<void()> action, QWidget *parent = nullptr);

    void setShowingStatus(bool showingStatus);
    bool showingStatus() const { return showingStatus_; }
    FlipCardIcon *icon() const { return icon_; }

private:
    bool showingStatus_;
    FlipCardIcon *icon_;
};
