/*
 * Connects a dry run to the file list that displays it. Changes in the preview lead to refresh(),
 * which rebuilds the list's whole content; the list's buttons come back through callbacks that
 * stop the run, save the list or ask the owner to close. The two dialogs are replaceable
 * functions, so saving can run without them.
 */
#include "UI/DeletePreview/DeletePreviewView.h"

#include "Copy/DeletePreview.h"
#include "UI/DeletePreview/DeletePreviewSections.h"
#include "UI/DeletePreview/FilePreviewList.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QVBoxLayout>

DeletePreviewView::DeletePreviewView(DeletePreview &preview, QWidget *parent)
    : QWidget(parent), preview_(&preview), list_(new FilePreviewList(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    list_->setShownPerGroup(2000);
    list_->onCancel = [this] {
        if (preview_)
            preview_->requestStop();
    };
    list_->onSave = [this] { saveList(); };
    list_->onClose = [this] { emit closeRequested(); };
    // An empty path means the dialog was cancelled, and is passed on as no value so that
    // saveList() stops quietly.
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
    // The braced list needs all four signals to have the same signature; one with other arguments
    // needs its own connect.
    for (auto signal : {&DeletePreview::resultsChanged, &DeletePreview::progressTextChanged,
                        &DeletePreview::daysChanged, &DeletePreview::minutesChanged})
        connect(&preview, signal, this, &DeletePreviewView::refresh);
    // Shows a preview that already holds results before its next signal.
    refresh();
}

void DeletePreviewView::refresh() {
    if (!preview_)
        return;
    FilePreviewList::Content content;
    content.title = DeletePreviewSections::title(preview_->days());
    content.subtitle = DeletePreviewSections::subtitle(preview_->days());
    content.sections = DeletePreviewSections::sections(*preview_);
    content.progress = preview_->progressText();
    // Saving is possible as soon as one source has a result, even during a run.
    content.canSave = !preview_->results().isEmpty();
    list_->setContent(content);
}

void DeletePreviewView::saveList() {
    if (!preview_)
        return;
    // With no chooser installed, this counts as a cancelled choice.
    const std::optional<QString> path =
        chooseFile ? chooseFile(DeletePreview::proposedFileName(QDateTime::currentDateTimeUtc()))
                   : std::nullopt;
    if (!path)
        return;
    QString reason;
    // The save runs first; showError is consulted only after it fails.
    if (!preview_->saveList(*path, &reason) && showError)
        showError(reason);
}
