#pragma once

#include "UI/RemoteStation/RemoteStationWindowServices.h"

#include <QWidget>

class FlipCard;
class MenuBarPanel;
class RemoteStationModel;
class RemoteStationPanelActions;
class RemoteStationPanelSections;
class TransferFlowMapView;

// A Remote Station's small window, in the tray icon's panel (inPanel) and in the panel-size window:
// the product title with a state word, the full-size button, a card with this station's small map
// on the front and its status on the back, and the action row.
class RemoteStationPanelView : public QWidget {
    Q_OBJECT
public:
    static inline const QString fullSizeSymbol = QStringLiteral("arrow.up.left.and.arrow.down.right");

    RemoteStationPanelView(RemoteStationModel &model, RemoteStationWindowServices services, bool inPanel,
                           QWidget *parent = nullptr);

    bool inPanel() const { return inPanel_; }
    bool showingStatus() const { return showingStatus_; }
    // The flip button's press.
    void flip();
    // The header's full-size button.
    void requestFullSize();
    // "remote station panel" or "remote station panel-size window".
    QString place() const;

    MenuBarPanel *panel() const { return panel_; }
    FlipCard *card() const { return card_; }
    TransferFlowMapView *map() const { return map_; }
    RemoteStationPanelSections *sections() const { return sections_; }
    RemoteStationPanelActions *actions() const { return actions_; }

private:
    void refreshHeader();
    void refreshMap();

    RemoteStationModel &model_;
    RemoteStationWindowServices services_;
    bool inPanel_;
    bool showingStatus_ = false;
    MenuBarPanel *panel_;
    FlipCard *card_;
    TransferFlowMapView *map_;
    RemoteStationPanelSections *sections_;
    RemoteStationPanelActions *actions_;
};
