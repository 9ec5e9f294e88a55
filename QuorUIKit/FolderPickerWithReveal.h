#pragma once

#include "QuorUIKit/KitBinding.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class FileRevealer;
class QFileDialog;
class QLabel;
class QPushButton;

// A settings row for one folder: a caption, the chosen folder's path on one line (its middle
// elided when too long), "Choose…" for the desktop's folder chooser and "Reveal" to show the
// folder in the file manager. The path belongs to the owner, read and written through a binding;
// call refresh() after changing it from outside.
class FolderPickerWithReveal : public QWidget {
    Q_OBJECT
public:
    FolderPickerWithReveal(const QString &label, KitBinding<QString> folderPath, QWidget *parent = nullptr);

    // What the path line shows: the path, or "—" when none is chosen.
    static QString shownPath(const QString &folderPath);
    // The path a chooser's result gives: the first location's local path without a trailing
    // slash; nothing for an error (absent result) or an empty choice.
    static std::optional<QString> chosenPath(const std::optional<QList<QUrl>> &result);

    // Opens the folder chooser (folders only, one at a time).
    void choose();
    void reveal();
    // The chooser's result: a list of chosen locations, or nothing for an error.
    void importCompleted(const std::optional<QList<QUrl>> &result);
    // Shows the owner's current path.
    void refresh();

    bool showImporter() const { return importer_ != nullptr; }
    QFileDialog *importer() const { return importer_; }
    void setRevealer(std::shared_ptr<FileRevealer> revealer);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    KitBinding<QString> folderPath_;
    std::shared_ptr<FileRevealer> revealer_;
    QFileDialog *importer_ = nullptr;
    QLabel *path_ = nullptr;
    QPushButton *choose_ = nullptr;
    QPushButton *reveal_ = nullptr;
};
