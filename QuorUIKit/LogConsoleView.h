#pragma once

#include "QuorLog/LogEntry.h"
#include "QuorLog/LogLevel.h"
#include "QuorLog/MemoryLogSink.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

// A live console over one in-memory log buffer: one coloured, monospaced line per entry, narrowed
// by a level, a category and a search text, following new entries at the bottom, with buttons to
// copy what is shown, empty the buffer and reveal the log file. Its level choice also sets the
// minimum level of the shared logger. It sets no size of its own.
class LogConsoleView : public QWidget {
    Q_OBJECT
public:
    // Shows the file (when it exists) or its folder in the file manager.
    using Revealer = std::function<void(const QString &path)>;

    LogConsoleView(std::shared_ptr<MemoryLogSink> sink, std::optional<QString> filePath,
                   QWidget *parent = nullptr);
    ~LogConsoleView() override;

    // The entries shown, in buffer order.
    QList<LogEntry> filtered() const;
    bool matches(const LogEntry &entry) const;
    // "All", then the distinct categories of the whole buffer in ascending order.
    QStringList categories() const;

    // Puts the shown entries' lines on the clipboard as plain text.
    void copyAll();
    // Reveals the log file, or its folder when the file does not exist; nothing without a file.
    void reveal();
    // Replaces the default revealer (which opens the folder with the desktop's file manager).
    void setRevealer(Revealer revealer);

    QString search() const { return search_; }
    void setSearch(const QString &text);
    QString category() const { return category_; }
    void setCategory(const QString &category);
    bool autoscroll() const { return autoscroll_; }
    void setAutoscroll(bool on);
    LogLevel minLevel() const { return minLevel_; }
    // The user's choice of a level: also sets the shared logger's minimum level.
    void chooseLevel(LogLevel level);

    // "<shown> of <all> lines". Changes of the buffer reach the list at the next turn of the event loop.
    QString countText() const;

signals:
    // The list scrolled so that this row (the last one shown) touches its bottom edge.
    void followedLastRow(int row);

protected:
    void showEvent(QShowEvent *event) override;

private:
    class Model;

    void rebuild();
    void refreshCategories();
    void scrollToLast();

    std::shared_ptr<MemoryLogSink> sink_;
    std::optional<QString> filePath_;
    Revealer revealer_;

    QString search_;
    QString category_ = QStringLiteral("All");
    bool autoscroll_ = true;
    LogLevel minLevel_;

    QList<LogEntry> shown_;
    bool shownOnce_ = false;
    bool rebuildPending_ = false;

    Model *model_ = nullptr;
    QComboBox *levelBox_ = nullptr;
    QComboBox *categoryBox_ = nullptr;
    QLineEdit *searchField_ = nullptr;
    QCheckBox *autoscrollBox_ = nullptr;
    QPushButton *revealButton_ = nullptr;
    QListView *list_ = nullptr;
    QLabel *countLabel_ = nullptr;
    QLabel *pathLabel_ = nullptr;
};
