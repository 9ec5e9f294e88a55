#pragma once

#include "App/MenuBar/PanelFolderRowTexts.h"
#include "Settings/SlotID.h"

#include <QPointer>
#include <QWidget>

class AppModel;
class ElidedLabel;
class QGraphicsOpacityEffect;
class QLabel;
class QMenu;
class QVariantAnimation;
class SymbolView;

// One folder of the small windows' status list: status symbol, name and place; under it the
// destination's volume or why the folder cannot be reached. A click shows the folder in the file
// manager; the context menu copies its path. Follows the model by itself.
class PanelFolderRow : public QWidget {
    Q_OBJECT
public:
    PanelFolderRow(AppModel &model, const SlotID &id, QWidget *parent = nullptr);

    const SlotID &id() const { return id_; }
    void refresh();

    bool isOff() const { return off_; }
    bool isBusy() const { return busy_; }
    bool isPulsing() const;
    const PanelFolderRowTexts::Symbol &symbol() const { return symbol_; }
    SymbolView *symbolView() const { return symbolView_; }
    ElidedLabel *nameLabel() const { return name_; }
    ElidedLabel *placeLabel() const { return place_; }
    QLabel *volumeLabel() const { return volume_; }
    ElidedLabel *reasonLabel() const { return reason_; }
    // The tooltip before it was escaped for display.
    const QString &plainToolTip() const { return help_; }
    double shownOpacity() const;
    // The context menu as it would open now.
    QMenu *makeContextMenu(QWidget *parent);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // Only whether the folder is being backed up follows the run and its progress; the rest of the
    // row is not worked out again (a volume lookup among it) on every progress step.
    void refreshBusy();
    void updatePulse();

    AppModel &model_;
    SlotID id_;
    bool off_ = false;
    bool busy_ = false;
    PanelFolderRowTexts::Symbol symbol_;
    QString help_;
    SymbolView *symbolView_ = nullptr;
    ElidedLabel *name_ = nullptr;
    ElidedLabel *place_ = nullptr;
    QLabel *volume_ = nullptr;
    ElidedLabel *reason_ = nullptr;
    QGraphicsOpacityEffect *opacity_ = nullptr;
    QVariantAnimation *pulse_ = nullptr;
};
