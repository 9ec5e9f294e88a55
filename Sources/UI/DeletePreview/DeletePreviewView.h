#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class DeletePreview;
class FilePreviewList;

// The content of the "What Would Be Deleted" window: one file list over the preview, redrawn whenever
// its results, progress, days or minutes change.
class DeletePreviewView : public QWidget {
    Q_OBJECT
public:
    explicit DeletePreviewView(DeletePreview &preview, QWidget *parent = nullptr);
    FilePreviewList *list() const { return list_; }

    // Asks for the file to save to ("Save List…"); a file dialog unless a test installs its own.
    std::function<std::optional<QString>(const QString &proposedName)> chooseFile;
    // Shows a failed save; a message box unless a test installs its own.
    std::function<void(const QString &reason)> showError;

    void refresh();
    void saveList();

signals:
    void closeRequested();

private:
    // The preview normally outlives its window; the guard covers the other order.
    QPointer<DeletePreview> preview_;
    FilePreviewList *list_;
};
