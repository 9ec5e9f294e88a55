#pragma once

#include "UI/MenuBar/BeaconBubble.h"

// The small bubble under the tray icon at launch: "Kestrune is running — Backups and settings are
// up here.", with its arrow's tip `arrowX` from its leading edge.
class LaunchBubble : public BeaconBubble {
    Q_OBJECT
public:
    explicit LaunchBubble(double arrowX, QWidget *parent = nullptr);
};
