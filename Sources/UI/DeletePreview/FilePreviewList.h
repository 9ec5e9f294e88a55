#pragma once

#include "UI/DeletePreview/FilePreviewTypes.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

// A titled list of files in sections and groups, with a filter, a progress line with Cancel while work
// runs, and "Save List…" and "Close" at the bottom.
class FilePreviewList : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QString title;
        QString subtitle;
        QList<FilePreviewSection> sections;
        std::optional<QString> progress;
        // "Save List…" is offered only with a save action.
        bool canSave = false;
    };

    explicit FilePreviewList(QWidget *parent = nullptr);

    void setContent(const Content &content);
    void setShownPerGroup(int count);
    int shownPerGroup() const { return shownPerGroup_; }
    // Rows whose path contains the trimmed text, ignoring case; empty shows all.
    void setFilter(const QString &text);

    std::function<void()> onCancel;
    std::function<void()> onSave;
    std::function<void()> onClose;

    // For tests and accessibility: the parts as shown.
    QLabel *titleLabel() const { return title_; }
    QLabel *subtitleLabel() const { return subtitle_; }
    QLabel *progressLabel() const { return progressText_; }
    QPushButton *cancelButton() const { return cancel_; }
    QPushButton *saveButton() const { return save_; }
    QPushButton *closeButton() const { return close_; }
    QTreeWidget *tree() const { return tree_; }

    static bool matchesFilter(const QString &path, const QString &filter);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();

    Content content_;
    QString filter_;
    int shownPerGroup_ = 2000;
    int laidOutWidth_ = -1;
    QLabel *title_;
    QLabel *subtitle_;
    QWidget *progressRow_;
    QProgressBar *spinner_;
    QLabel *progressText_;
    QPushButton *cancel_;
    QLineEdit *filterField_;
    QTreeWidget *tree_;
    QPushButton *save_;
    QPushButton *close_;
};
