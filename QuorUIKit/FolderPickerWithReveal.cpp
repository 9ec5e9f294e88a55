/*
 * Builds a row of widgets around a folder path that its owner holds, without keeping a copy of
 * that path. Choosing opens one non-blocking dialog; its finished signal feeds importCompleted,
 * which filters the result through chosenPath, writes the binding and calls refresh. Revealing
 * reads the binding afresh and hands the path to a replaceable revealer. The path label is filled
 * by refresh alone, which runs at construction, after a choice and on resizing.
 */
#include "QuorUIKit/FolderPickerWithReveal.h"

#include "Platform/FileRevealer.h"
#include "Platform/FreedesktopFileRevealer.h"
#include "Platform/QtProcessRunner.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

FolderPickerWithReveal::FolderPickerWithReveal(const QString &label, KitBinding<QString> folderPath,
                                               QWidget *parent)
    : QWidget(parent), folderPath_(std::move(folderPath)) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto *caption = new QLabel(label, this);
    caption->setObjectName(QStringLiteral("label"));
    caption->setTextFormat(Qt::PlainText);
    caption->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(caption);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    path_ = new QLabel(this);
    path_->setObjectName(QStringLiteral("path"));
    path_->setTextFormat(Qt::PlainText);
    // The text is cut to the label's width, so that width must not depend on the text: with
    // Ignored the layout disregards the size hint, and a long path can't widen the row.
    path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    path_->setMinimumWidth(40);
    row->addWidget(path_, 1);
    choose_ = new QPushButton(tr("Choose\u2026"), this);
    connect(choose_, &QPushButton::clicked, this, &FolderPickerWithReveal::choose);
    row->addWidget(choose_);
    reveal_ = new QPushButton(tr("Reveal"), this);
    connect(reveal_, &QPushButton::clicked, this, &FolderPickerWithReveal::reveal);
    row->addWidget(reveal_);
    stack->addLayout(row);
    refresh();
}

QString FolderPickerWithReveal::shownPath(const QString &folderPath) {
    return folderPath.isEmpty() ? QStringLiteral("\u2014") : folderPath;
}

std::optional<QString> FolderPickerWithReveal::chosenPath(const std::optional<QList<QUrl>> &result) {
    if (!result || result->isEmpty())
        return std::nullopt;
    QString path = result->first().toLocalFile();
    if (path.isEmpty())
        return std::nullopt;
    // Stops at one character, so "/" stays the root while "/home/a//" becomes "/home/a".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

void FolderPickerWithReveal::choose() {
    // One dialog at a time; the finished handler clears the pointer.
    if (importer_)
        return;
    importer_ = new QFileDialog(this);
    importer_->setObjectName(QStringLiteral("folderChooser"));
    importer_->setFileMode(QFileDialog::Directory);
    importer_->setOption(QFileDialog::ShowDirsOnly, true);
    importer_->setAttribute(Qt::WA_DeleteOnClose);
    const QString current = folderPath_.value();
    if (!current.isEmpty())
        importer_->setDirectory(current);
    connect(importer_, &QFileDialog::finished, this, [this](int result) {
        // Cleared before the result is handled, so that choose() can open a dialog again.
        // Cancelling gives an empty list rather than an absent one; chosenPath turns both into no
        // change.
        QFileDialog *dialog = importer_;
        importer_ = nullptr;
        importCompleted(result == QDialog::Accepted ? std::optional(dialog->selectedUrls())
                                                    : std::optional(QList<QUrl>()));
    });
    importer_->open();
}

void FolderPickerWithReveal::importCompleted(const std::optional<QList<QUrl>> &result) {
    if (const std::optional<QString> path = chosenPath(result)) {
        folderPath_.setValue(*path);
        refresh();
    }
}

void FolderPickerWithReveal::reveal() {
    const QString path = folderPath_.value();
    if (path.isEmpty())
        return;
    // Made on first use, so a revealer given through setRevealer beforehand is used instead;
    // setting null brings this default back at the next call.
    if (!revealer_)
        revealer_ = std::make_shared<FreedesktopFileRevealer>(std::make_shared<QtProcessRunner>());
    // Held for the call, should its owner swap it meanwhile.
    const std::shared_ptr<FileRevealer> revealer = revealer_;
    revealer->reveal(path);
}

void FolderPickerWithReveal::setRevealer(std::shared_ptr<FileRevealer> revealer) {
    revealer_ = std::move(revealer);
}

void FolderPickerWithReveal::refresh() {
    const QString path = folderPath_.value();
    const QString shown = shownPath(path);
    path_->setToolTip(path);
    // The label's own text may be the cut form, so the whole string is kept beside it.
    path_->setProperty("fullText", shown);
    path_->setText(path_->fontMetrics().elidedText(shown, Qt::ElideMiddle, std::max(0, path_->width())));
    reveal_->setEnabled(!path.isEmpty());
}

void FolderPickerWithReveal::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Where the path is cut depends on the width, so it is worked out again.
    refresh();
}
