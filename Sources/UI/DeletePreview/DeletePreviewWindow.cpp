/*
 * Keeps at most one preview window reachable through a static guarded pointer. The preview calls
 * back into showWindow(), which builds or reuses the window; closing it by the title bar or the
 * list's button ends in closeEvent(), which stops the run and forgets the window.
 */
#include "UI/DeletePreview/DeletePreviewWindow.h"

#include "Copy/DeletePreview.h"
#include "UI/Common/ScreenFit.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

QPointer<DeletePreviewWindow> DeletePreviewWindow::window_;

DeletePreviewWindow::DeletePreviewWindow(DeletePreview &preview)
    : QWidget(nullptr, Qt::Window), preview_(&preview), view_(new DeletePreviewView(preview, this)) {
    setWindowTitle(QStringLiteral("What Would Be Deleted"));
    // Each opening after a close therefore builds a new window.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    resize(720, 560);
    // On a small screen the ideal size with its title bar is more than the free area; the window gives
    // way down to its content's own minimum.
    ScreenFit::follow(this);
    connect(view_, &DeletePreviewView::closeRequested, this, &QWidget::close);
}

void DeletePreviewWindow::install(DeletePreview &preview) {
    // The callback holds a plain reference, so it must not run after the preview is gone.
    preview.setShowWindow([&preview] { showWindow(preview); });
}

DeletePreviewWindow *DeletePreviewWindow::current() {
    return window_.data();
}

DeletePreviewWindow *DeletePreviewWindow::showWindow(DeletePreview &preview) {
    // Only a new window is centred; an open one stays where the user put it, with the preview it
    // was built for.
    if (!window_) {
        window_ = new DeletePreviewWindow(preview);
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = window_->frameGeometry();
            frame.moveCenter(ScreenFit::availableArea(screen).center());
            window_->move(frame.topLeft());
        }
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    return window_.data();
}

void DeletePreviewWindow::closeEvent(QCloseEvent *event) {
    windowWillClose();
    QWidget::closeEvent(event);
}

void DeletePreviewWindow::windowWillClose() {
    if (preview_)
        preview_->requestStop();
    // Deletion on close comes later, so clearing now keeps showWindow() from reusing a dying
    // window.
    if (window_ == this)
        window_.clear();
}
