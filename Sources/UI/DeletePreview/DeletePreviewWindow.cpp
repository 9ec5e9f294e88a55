#include "UI/DeletePreview/DeletePreviewWindow.h"

#include "Copy/DeletePreview.h"
#include "UI/DeletePreview/DeletePreviewSections.h"
#include "UI/DeletePreview/FilePreviewList.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>

QPointer<DeletePreviewWindow> DeletePreviewWindow::window_;

DeletePreviewView::DeletePreviewView(DeletePreview &preview, QWidget *parent)
    : QWidget(parent), preview_(preview), list_(new FilePreviewList(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    list_->setShownPerGroup(2000);
    list_->onCancel = [this] { preview_.requestStop(); };
    list_->onSave = [this] { saveList(); };
    list_->onClose = [this] { emit closeRequested(); };
    chooseFile = [this](const QString &proposed) -> std::optional<QString> {
        const QString path =
            QFileDialog::getSaveFileName(this, QStringLiteral("Save List"), QDir::home().filePath(proposed),
                                         QStringLiteral("Comma-separated values (*.csv)"));
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
    showError = [this](const QString &reason) {
        QMessageBox::warning(this, QStringLiteral("The list could not be saved"), reason);
    };
    for (auto signal : {&DeletePreview::resultsChanged, &DeletePreview::progressTextChanged,
                        &DeletePreview::daysChanged, &DeletePreview::minutesChanged})
        connect(&preview_, signal, this, &DeletePreviewView::refresh);
    refresh();
}

void DeletePreviewView::refresh() {
    FilePreviewList::Content content;
    content.title = DeletePreviewSections::title(preview_.days());
    content.subtitle = DeletePreviewSections::subtitle(preview_.days());
    content.sections = DeletePreviewSections::sections(preview_);
    content.progress = preview_.progressText();
    content.canSave = !preview_.results().isEmpty();
    list_->setContent(content);
}

void DeletePreviewView::saveList() {
    const std::optional<QString> path =
        chooseFile ? chooseFile(DeletePreview::proposedFileName(QDateTime::currentDateTimeUtc()))
                   : std::nullopt;
    if (!path)
        return;
    QString reason;
    if (!preview_.saveList(*path, &reason) && showError)
        showError(reason);
}

DeletePreviewWindow::DeletePreviewWindow(DeletePreview &preview)
    : QWidget(nullptr, Qt::Window), preview_(preview), view_(new DeletePreviewView(preview, this)) {
    setWindowTitle(QStringLiteral("What Would Be Deleted"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    resize(720, 560);
    connect(view_, &DeletePreviewView::closeRequested, this, &QWidget::close);
}

void DeletePreviewWindow::install(DeletePreview &preview) {
    preview.setShowWindow([&preview] { showWindow(preview); });
}

DeletePreviewWindow *DeletePreviewWindow::current() {
    return window_.data();
}

DeletePreviewWindow *DeletePreviewWindow::showWindow(DeletePreview &preview) {
    if (!window_) {
        window_ = new DeletePreviewWindow(preview);
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = window_->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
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
    preview_.requestStop();
    if (window_ == this)
        window_.clear();
}
