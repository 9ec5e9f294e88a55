#pragma once

#include "UI/DeletePreview/DeletePreviewView.h"

#include <QPointer>
#include <QWidget>

class DeletePreview;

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

    QPointer<DeletePreview> preview_;
    DeletePreviewView *view_;
    static QPointer<DeletePreviewWindow> window_;
};
