#pragma once

#include "QuorUIKit/LogViewerFilter.h"
#include "QuorUIKit/LogViewerStyle.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class FileRevealer;
class QFrame;
class QHBoxLayout;
class MacLogTextView;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QToolButton;

// A ready-made window content showing one log file of the logging module: the shared logger's
// current file, or a file given at construction. Lines are narrowed by level and a search text,
// can be copied, the log files revealed or their paths copied, reloaded from disk, and this
// application's own log files deleted after a confirmation. The file is read each time the view
// is shown and on Reload; it is not watched. It sets no size of its own.
class LogViewerView : public QWidget {
    Q_OBJECT
public:
    // How long the copy button shows its check mark.
    static constexpr int copiedConfirmationMs = 1200;

    explicit LogViewerView(std::optional<QString> overrideURL = std::nullopt, QWidget *parent = nullptr);
    ~LogViewerView() override;

    // Reads the file again: the override, else the file sink's first listed file. No file empties
    // the lines; a file that cannot be read or is not UTF-8 keeps the lines shown.
    void reload();
    QStringList filteredLines() const { return filter_.filteredLines(rawLines_); }
    bool passesFilters(const QString &line) const { return filter_.passesFilters(line); }
    // Puts the shown lines on the clipboard and shows a check mark for a moment.
    void copyFilteredLines();
    // Removes this application's current and rotated log files (never the override file), logs
    // that it did and reloads.
    void clearLogs();
    // Asks before clearLogs(), as the delete button does.
    void confirmClear();
    // The log files of the shared logger's file sink; empty without one.
    static QStringList sinkLogFiles();

    QStringList rawLines() const { return rawLines_; }
    LogViewerFilter filter() const { return filter_; }
    void setSearchText(const QString &text);
    void setShowError(bool on);
    void setShowInfo(bool on);
    void setShowDebug(bool on);
    bool autoTail() const { return autoTail_; }
    bool justCopied() const { return justCopied_; }
    bool confirmingClear() const { return confirmingClear_; }

    // Sets this view's style (and that of kit views inside it).
    void setLogViewerStyle(const LogViewerStyle &style);
    // Done: closes the window by default.
    void setDismiss(std::function<void()> dismiss);
    // Shows files in the file manager; the desktop's file manager by default.
    void setRevealer(std::shared_ptr<FileRevealer> revealer);

    // The text view of the lines (for its text and colours).
    MacLogTextView *textView() const { return textView_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QHBoxLayout *makeHeaderRow(QWidget *controls);
    QFrame *makeFilterRow(QWidget *controls);
    QHBoxLayout *makeLevelRow(QWidget *controls);
    QStackedWidget *makeContent();
    QToolButton *levelToggle(const QString &title, const QColor &color, bool LogViewerFilter::*flag);
    void refresh();
    void applyStyle();
    void revealLogFiles();
    void copyFilePaths();

    std::optional<QString> overrideURL_;
    QStringList rawLines_;
    LogViewerFilter filter_;
    bool autoTail_ = true;
    bool justCopied_ = false;
    bool confirmingClear_ = false;
    std::function<void()> dismiss_;
    std::shared_ptr<FileRevealer> revealer_;

    QToolButton *copyButton_ = nullptr;
    QToolButton *shareButton_ = nullptr;
    QToolButton *reloadButton_ = nullptr;
    QToolButton *deleteButton_ = nullptr;
    QPushButton *doneButton_ = nullptr;
    QLineEdit *searchField_ = nullptr;
    QToolButton *clearSearchButton_ = nullptr;
    QList<QToolButton *> levelToggles_;
    QLabel *counter_ = nullptr;
    QStackedWidget *content_ = nullptr;
    QWidget *emptyState_ = nullptr;
    MacLogTextView *textView_ = nullptr;
    QMessageBox *confirmation_ = nullptr;
};
