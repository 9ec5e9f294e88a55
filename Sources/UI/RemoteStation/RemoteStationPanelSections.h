/*
 * Declares a status widget that works from a model held by reference and a function that supplies
 * the current time. Its accessors hand out the inner widgets themselves, so a caller can read or
 * change what is on screen. The folder list is kept as row pointers, with a separate note label
 * for the empty list.
 */
#pragma once

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <functional>

class ElidedLabel;
class MenuBarPanelSection;
class QLabel;
class RemoteFolderPanelRow;
class RemoteStationModel;
class RunProgressBar;
class SymbolView;

// The status face of the Remote Station's small windows: the warning, where it sends, its folders,
// the running send and the last and next send.
class RemoteStationPanelSections : public QWidget {
    Q_OBJECT
public:
    static inline const QString noFoldersText =
        QStringLiteral("No folders yet — add them in the full window");

    RemoteStationPanelSections(RemoteStationModel &model, std::function<QDateTime()> now, bool reduceMotion,
                               QWidget *parent = nullptr);

    QWidget *warningRow() const { return warning_; }
    QLabel *warningLabel() const { return warningText_; }
    MenuBarPanelSection *sendingToSection() const { return sendingTo_; }
    QWidget *sendingToLine() const { return sendingToLine_; }
    SymbolView *linkDot() const { return dot_; }
    QLabel *backupStationName() const { return name_; }
    QLabel *backupStationHost() const { return host_; }
    MenuBarPanelSection *foldersSection() const { return folders_; }
    // Null until the note for an empty list has been made, so check the pointer before using it.
    QLabel *noFoldersLabel() const { return noFolders_; }
    // The list is a copy but its pointers are the widget's own rows, so fetch it again after a
    // refresh.
    QList<RemoteFolderPanelRow *> folderRows() const { return rows_; }
    MenuBarPanelSection *sendingSection() const { return sending_; }
    QLabel *progressLabel() const { return progress_; }
    RunProgressBar *progressBar() const { return bar_; }
    ElidedLabel *lastNextLabel() const { return lastNext_; }

    void refresh();

private:
    void syncRows();

    // Only a reference is kept: the model must outlive this widget.
    RemoteStationModel &model_;
    std::function<QDateTime()> now_;
    bool reduceMotion_;
    QWidget *warning_;
    QLabel *warningText_;
    MenuBarPanelSection *sendingTo_;
    QWidget *sendingToLine_;
    SymbolView *dot_;
    QLabel *name_;
    QLabel *host_;
    MenuBarPanelSection *folders_;
    // The note of an empty list, while it shows.
    QLabel *noFolders_ = nullptr;
    QList<RemoteFolderPanelRow *> rows_;
    bool built_ = false;
    MenuBarPanelSection *sending_;
    QLabel *progress_;
    RunProgressBar *bar_;
    ElidedLabel *lastNext_;
};
