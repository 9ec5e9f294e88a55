#pragma once

#include "RemoteStation/SendFolder.h"

#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QVariantAnimation;
class RemoteStationModel;
class SymbolView;

// One folder of the small windows' status face: a mark for its last send, its name and its last
// result (or "off"). The mark pulses while a send runs, unless motion is reduced.
class RemoteFolderPanelRow : public QWidget {
    Q_OBJECT
public:
    RemoteFolderPanelRow(RemoteStationModel &model, const SendFolder &folder, bool reduceMotion,
                         QWidget *parent = nullptr);

    const SendFolder &folder() const { return folder_; }
    void setFolder(const SendFolder &folder);
    bool isPulsing() const;
    double rowOpacity() const;
    SymbolView *mark() const { return mark_; }
    QLabel *nameLabel() const { return name_; }
    QLabel *detailLabel() const { return detail_; }

    void refresh();

private:
    RemoteStationModel &model_;
    SendFolder folder_;
    bool reduceMotion_;
    SymbolView *mark_;
    QLabel *name_;
    QLabel *detail_;
    QGraphicsOpacityEffect *fade_;
    QGraphicsOpacityEffect *markFade_;
    QVariantAnimation *pulse_;
};
