#pragma once

#include "UI/Common/HeightHintTree.h"

#include <QDialog>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class RemoteFolderBrowserModel;

// The prompt of "New Folder…": a name field with Create and Cancel.
class NewFolderPrompt : public QDialog {
    Q_OBJECT
public:
    explicit NewFolderPrompt(QWidget *parent = nullptr);
    QLineEdit *nameField() const { return name_; }
    QPushButton *createButton() const { return create_; }
    QPushButton *cancelButton() const { return cancel_; }

private:
    QLineEdit *name_;
    QPushButton *create_;
    QPushButton *cancel_;
};

// One folder of another computer: a toolbar (enclosing folder, where, busy, "New Folder…"), a table
// of the folder's entries sortable by name, date, size and kind, a hint and the last error. A click
// on a folder chooses it; a double-click opens it. In look-only mode nothing can be chosen or made.
class RemoteFolderBrowser : public QWidget {
    Q_OBJECT
public:
    enum Column { nameColumn, dateColumn, sizeColumn, kindColumn };
    static constexpr int idRole = Qt::UserRole + 1;
    static constexpr int symbolRole = Qt::UserRole + 2;

    // chooseButton is the caption of the owner's button that takes the folder; the hint names it.
    RemoteFolderBrowser(RemoteFolderBrowserModel &model, bool lookOnly, QWidget *parent = nullptr,
                        const QString &chooseButton = QStringLiteral("Choose"));
    static QString chooseHint(const QString &chooseButton);

    const std::optional<QString> &selection() const { return selection_; }
    void setSelection(const std::optional<QString> &id);
    bool isLookOnly() const { return lookOnly_; }
    RemoteFolderBrowserModel &model() const { return model_; }

    QToolButton *upButton() const { return up_; }
    QLabel *placeLabel() const { return place_; }
    QProgressBar *busyIndicator() const { return busy_; }
    QPushButton *newFolderButton() const { return newFolder_; }
    HeightHintTree *table() const { return table_; }
    QLabel *hintLabel() const { return hint_; }
    QLabel *errorLabel() const { return error_; }
    // The open new-folder prompt, if any.
    NewFolderPrompt *prompt() const { return prompt_; }

    // The table's primary action on a row.
    void open(QTreeWidgetItem *item);
    // Shows the new-folder prompt.
    void promptNewFolder();

signals:
    void selectionChanged(const std::optional<QString> &id);

private:
    void refresh();
    void takeSelectionFromTable();
    void createFromPrompt();

    RemoteFolderBrowserModel &model_;
    const bool lookOnly_;
    std::optional<QString> selection_;
    QToolButton *up_;
    QLabel *place_;
    QProgressBar *busy_;
    QPushButton *newFolder_ = nullptr;
    HeightHintTree *table_;
    QLabel *hint_;
    QLabel *error_;
    NewFolderPrompt *prompt_ = nullptr;
    bool rebuilding_ = false;
};
