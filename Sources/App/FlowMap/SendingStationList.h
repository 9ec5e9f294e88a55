#pragma once

#include "App/FlowMap/SendingStationInfo.h"

#include <QList>

// The list of sending stations in display order, as the station network's watch provides it. The
// watch the application model is given implements this beside SendingWatch; a watch that does not
// has no stations to draw.
class SendingStationList {
public:
    virtual ~SendingStationList() = default;
    virtual QList<SendingStationInfo> sendingStations() const = 0;
};
