#pragma once

#include <QStringList>
#include <QWidget>

class AppModel;
class BusyStatusLine;
class QLabel;
class QVBoxLayout;
class RunProgressBar;

// What the backup is doing, under the tabs of the full window: a red line when no backup has
// succeeded for too long, one red line per sending station that stopped checking in, then either
// the orange setup problems that keep a run from starting or the busy status line, and last the
// thin progress bar.
class StatusArea : public QWidget {
    Q_OBJECT
public:
    static inline const QString staleHelp = QStringLiteral(
        "Every enabled source has to finish for a backup to count. The log says what went wrong.");
    static inline const QString stationHelp =
        QStringLiteral("That station sends its files here by itself. No check-in for over 26 hours — check "
                       "that it is on and can reach this computer.");

    explicit StatusArea(AppModel &model, QWidget *parent = nullptr);

    void refresh();

    QWidget *staleLine() const { return stale_; }
    QStringList stationLines() const;
    QStringList problemLines() const;
    BusyStatusLine *statusLine() const { return busy_; }
    RunProgressBar *progressBar() const { return bar_; }

private:
    QWidget *warningRow(const QString &text, const QString &symbol, const QColor &color, const QString &help,
                        QWidget *parent);
    void rebuildList(QWidget *container, QStringList &shown, const QStringList &texts, const QString &symbol,
                     const QColor &color, const QString &help);

    AppModel &model_;
    QWidget *stale_;
    QLabel *staleText_;
    QWidget *stations_;
    QStringList shownStations_;
    QWidget *problems_;
    QStringList shownProblems_;
    BusyStatusLine *busy_;
    RunProgressBar *bar_;
};
