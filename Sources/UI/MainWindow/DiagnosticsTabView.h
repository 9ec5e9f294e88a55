#pragma once

#include "Settings/SSHTarget.h"
#include "Settings/SlotID.h"

#include <QHash>
#include <QScrollArea>

class AppModel;
class QGroupBox;
class QVBoxLayout;
struct MainWindowServices;

// The test-mode tab: what the folder monitor and the browser of file-sharing computers know about
// every slot, live, and three things to try on one slot by hand: knock on its file-sharing computer,
// mount its share now, test the SSH login of an SSH source. Below them, this computer's SSH host-key
// fingerprints, for a person comparing them on another computer. Writes no setting and no log line.
class DiagnosticsTabView : public QScrollArea {
    Q_OBJECT
public:
    DiagnosticsTabView(AppModel &model, const MainWindowServices &services, QWidget *parent = nullptr);

    void knock(const SlotID &id);
    void testLogin(const SlotID &id, const SSHTarget &target);
    const QHash<SlotID, QString> &knockResults() const { return knockResult_; }

    // Builds the three boxes again from the models (also queued by every change they report).
    void rebuild();

    QGroupBox *foldersBox() const { return folders_; }
    QGroupBox *stationsBox() const { return stations_; }
    QGroupBox *eventsBox() const { return events_; }
    QGroupBox *hostKeysBox() const { return hostKeys_; }

private:
    void scheduleRebuild();
    void buildFolders();
    void buildStations();
    void buildEvents();
    void buildHostKeys();
    bool hundredths() const;

    AppModel &model_;
    const MainWindowServices &services_;
    QHash<SlotID, QString> knockResult_;
    QGroupBox *folders_;
    QGroupBox *stations_;
    QGroupBox *events_;
    QGroupBox *hostKeys_;
    bool rebuildQueued_ = false;
};
