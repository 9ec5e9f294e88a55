/*
 * Declares a widget that reads an AppModel by reference and shows it in labels and sections built
 * once. Outside code can call refresh() for an immediate update, while model signals go through
 * the private timer. The accessors hand out the inner widgets without giving up ownership, and
 * those for parts that come and go can return null.
 */
#pragma once

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class AppModel;
class DiskSpaceGauge;
class MenuBarPanelSection;
class PanelAttentionList;
class PanelFolderRow;
class QAbstractButton;
class QLabel;
class RecentRunsPopover;
class RunProgressBar;

// The status face of the small windows' card: the attention list, the not-set-up note and the
// sections "Destination", "Sources", "Backing up", "Stations sending here" and "Backups". Follows
// the model by itself.
class StatusPanelSections : public QWidget {
    Q_OBJECT
public:
    // The model is held by reference and must outlive this widget.
    explicit StatusPanelSections(AppModel &model, QWidget *parent = nullptr);

    // Reads the model now.
    void refresh();

    PanelAttentionList *attentionList() const { return attention_; }
    QLabel *notSetUpLabel() const { return notSetUp_; }
    MenuBarPanelSection *destinationSection() const { return destination_; }
    QWidget *diskRow() const { return diskRow_; }
    QLabel *diskCaption() const { return diskCaption_; }
    QLabel *keptFilesLabel() const { return keptFiles_; }
    MenuBarPanelSection *sourcesSection() const { return sources_; }
    // Null while there is no count to show, so test it before use and do not keep it across a
    // refresh.
    QLabel *sourcesCount() const { return sourcesCount_; }
    QLabel *switchedOffCaption() const { return switchedOff_; }
    MenuBarPanelSection *runningSection() const { return running_; }
    QLabel *runningText() const { return runningText_; }
    RunProgressBar *progressBar() const { return progressBar_; }
    MenuBarPanelSection *stationsSection() const { return stations_; }
    MenuBarPanelSection *backupsSection() const { return backups_; }
    QAbstractButton *backupsButton() const { return backupsButton_; }
    QLabel *lastLine() const { return lastText_; }
    QLabel *lastNote() const { return lastNote_; }
    QLabel *nextLine() const { return nextText_; }
    // The tooltip of the Last/Next button before it was escaped for display.
    const QString &backupsToolTip() const { return backupsHelp_; }
    // The pointers last until the set or order of enabled sources changes, as the rows are then
    // replaced.
    QList<PanelFolderRow *> sourceRows() const;
    RecentRunsPopover *historyPopover() const;
    // Turns false on closing, or when the popover is destroyed in some other way.
    bool showingHistory() const { return !history_.isNull(); }
    void openHistory();

private:
    void makeDestinationSection();
    void makeRunningSection();
    void makeBackupsSection();
    void scheduleRefresh();
    void refreshSources();
    void refreshStations();
    void refreshBackups();

    AppModel &model_;
    // Joins the signals of one event loop pass into a single refresh.
    QTimer refreshTimer_;
    PanelAttentionList *attention_ = nullptr;
    QLabel *notSetUp_ = nullptr;
    QWidget *notSetUpRow_ = nullptr;
    MenuBarPanelSection *destination_ = nullptr;
    QWidget *diskDivider_ = nullptr;
    QWidget *diskRow_ = nullptr;
    DiskSpaceGauge *gauge_ = nullptr;
    QLabel *diskCaption_ = nullptr;
    QLabel *keptFiles_ = nullptr;
    MenuBarPanelSection *sources_ = nullptr;
    QLabel *sourcesCount_ = nullptr;
    QLabel *switchedOff_ = nullptr;
    // Ids of the enabled sources whose rows now stand in the section; change it only together with
    // those rows.
    QStringList shownSources_;
    MenuBarPanelSection *running_ = nullptr;
    QLabel *runningText_ = nullptr;
    RunProgressBar *progressBar_ = nullptr;
    MenuBarPanelSection *stations_ = nullptr;
    // Station keys in row order. Rows are updated by position, so this must match what is on
    // screen.
    QStringList shownStations_;
    MenuBarPanelSection *backups_ = nullptr;
    QAbstractButton *backupsButton_ = nullptr;
    QLabel *lastText_ = nullptr;
    QLabel *lastNote_ = nullptr;
    QLabel *nextText_ = nullptr;
    QString backupsHelp_;
    // A QPointer, so it also becomes null if the popover is deleted without its close callback.
    QPointer<QWidget> history_;
};
