#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>

class BusyStatusLine;
class QLabel;
class RemoteStationModel;
class RunProgressBar;

// The line under the Remote Station's tabs, with a thin bar under it: why the station cannot send
// (orange), what a running send is doing, or when it last sent and sends next.
class RemoteStationStatusArea : public QWidget {
    Q_OBJECT
public:
    RemoteStationStatusArea(RemoteStationModel &model, std::function<QDateTime()> now,
                            QWidget *parent = nullptr);

    // The warning form shows.
    bool showsWarning() const;
    QWidget *warningRow() const { return warning_; }
    QLabel *warningLabel() const { return warningText_; }
    BusyStatusLine *activityLine() const { return busy_; }
    RunProgressBar *progressBar() const { return bar_; }

    void refresh();

private:
    RemoteStationModel &model_;
    std::function<QDateTime()> now_;
    QWidget *warning_;
    QLabel *warningText_;
    BusyStatusLine *busy_;
    RunProgressBar *bar_;
};
