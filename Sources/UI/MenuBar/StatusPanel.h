#pragma once

#include <QWidget>

#include <optional>

class AppModel;
class MenuBarPanel;
class SmallViewActions;
class StationMapOrStatus;

// The Backup Station's panel in the tray icon's panel window: the product title with its version,
// the headline, the full-size button, the card with the station map and the status list, and the
// action row. Its header tears the panel off into the panel-size window.
class StatusPanel : public QWidget {
    Q_OBJECT
public:
    StatusPanel(AppModel &model, QWidget *parent = nullptr);

    bool inPanel() const { return inPanel_; }
    bool showingStatus() const { return showingStatus_; }
    // The flip button's press.
    void flip();

    MenuBarPanel *panel() const { return panel_; }
    StationMapOrStatus *card() const { return card_; }
    SmallViewActions *actions() const { return actions_; }
    // The headline now shown.
    std::optional<QString> headline() const { return headline_; }

signals:
    void headlineChanged();

protected:
    StatusPanel(AppModel &model, bool inPanel, QWidget *parent);
    // The place named in the flip's log line.
    virtual QString place() const;
    void refreshHeader();

    AppModel &model_;

private:
    bool inPanel_;
    bool showingStatus_ = false;
    std::optional<QString> headline_;
    MenuBarPanel *panel_ = nullptr;
    StationMapOrStatus *card_ = nullptr;
    SmallViewActions *actions_ = nullptr;
};
