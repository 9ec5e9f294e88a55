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
    DeletePreview &preview_;
    FilePreviewList *list_;
};

// Owns the one preview window: builds it on demand, brings it to the front, and stops a running
// preview when it closes.
class DeletePreviewWindow : public QWidget {
    Q_OBJECT
public:
    // Makes the preview show this window on every start.
    static void install(DeletePreview &preview);
    // Brings the window to the front, building it when there is none.
    static DeletePreviewWindow *showWindow(DeletePreview &preview);
    // The open window, or null.
    static DeletePreviewWindow *current();

    DeletePreviewView *view() const { return view_; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    explicit DeletePreviewWindow(DeletePreview &preview);
    void windowWillClose();

    DeletePreview &preview_;
    DeletePreviewView *view_;
    static QPointer<DeletePreviewWindow> window_;
};
