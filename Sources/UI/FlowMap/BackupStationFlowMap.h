#pragma once

#include "App/FlowMap/FlowActions.h"
#include "App/FlowMap/TransferFlowMap.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class AppModel;
class HostNames;
class TransferFlowMapView;
struct Platform;

// A Backup Station's transfer flow map: its nodes rebuilt from the application model whenever what
// they show changes, the node actions over the platform's services, and the log lines of its
// callbacks ("station info shown: …", "station map animation: …"). The panel-size and pop-out
// windows host one.
class BackupStationFlowMap : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        // Empty members get working defaults: the file manager opens addresses, the model's station
        // browse answers which stations are seen, and Set Up brings the full window forward.
        FlowActions::Services actions;
        // The model's own defaults hold the style when these have none.
        TransferFlowMap::Services map;
        std::shared_ptr<HostNames> hostNames;

        static Environment fromPlatform(const Platform &platform);
    };

    BackupStationFlowMap(AppModel &model, Environment environment, QWidget *parent = nullptr);
    ~BackupStationFlowMap() override;

    TransferFlowMapView *view() const { return view_; }
    // Reads the model now and hands the nodes to the map.
    void rebuild();

    // The environment hosts use when they are given none; until one is installed, no map is made.
    static void install(Environment environment);
    static void uninstall();
    // "Set Up… pressed (<from>)", with " — locked, password first" while the admin lock is closed.
    static void logSetUp(const QString &from);
    // A map of the current model in the installed environment, or null when either is missing.
    static BackupStationFlowMap *forCurrentModel(QWidget *parent);

private:
    void scheduleRebuild();

    QPointer<AppModel> model_;
    Environment environment_;
    TransferFlowMapView *view_ = nullptr;
    QTimer rebuildTimer_;
};
