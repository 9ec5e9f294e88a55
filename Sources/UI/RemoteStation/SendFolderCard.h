#pragma once

#include "RemoteStation/SendFolder.h"
#include "UI/Common/Card.h"
#include "UI/Common/ElidedCheckBox.h"

#include "UI/RemoteStation/ArrivalEditor.h"

#include <QPointer>

#include <functional>

class ElidedLabel;
class QCheckBox;
class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QToolButton;
class RemoteStationModel;
struct RemoteStationWindowServices;

// One folder this computer sends: its switch, its last result, its path with "Change…" and the
// file manager, and where its files arrive on the Backup Station with the arrival editor. It shows
// a copy of the folder's entry and changes the stored entry by its id.
class SendFolderCard : public Card {
    Q_OBJECT
public:
    static inline const QString removeHelp = QStringLiteral("Stop sending this folder (nothing is deleted)");

    SendFolderCard(RemoteStationModel &model, const RemoteStationWindowServices &services,
                   const SendFolder &folder, QWidget *parent = nullptr);

    const SendFolder &folder() const { return folder_; }
    // A fresh copy of the stored entry (same id).
    void setFolder(const SendFolder &folder);

    // The check box: the folder takes part in sends or not.
    void setFolderEnabled(bool on);
    void remove();
    void changeFolder();
    void showInFinder();
    void beginArrivalEdit();
    void useFolderName();
    void cancelArrivalEdit();
    void saveArrival();

    bool isEditingArrival() const { return editingArrival_; }
    const QString &arrivalEditText() const { return arrivalText_; }
    ArrivalEditor *arrivalEditor() const { return editor_; }
    ElidedCheckBox *sendBox() const { return send_; }
    ElidedLabel *resultLabel() const { return result_; }
    QToolButton *removeButton() const { return remove_; }
    ElidedLabel *pathLabel() const { return path_; }
    QPushButton *changeButton() const { return change_; }
    QToolButton *revealButton() const { return reveal_; }
    ElidedLabel *arrivalLabel() const { return arrival_; }
    QPushButton *editButton() const { return edit_; }
    // The opacity of the card's content (the card's own look stays).
    double contentOpacity() const;

    void refresh();

private:
    RemoteStationModel &model_;
    const RemoteStationWindowServices &services_;
    SendFolder folder_;
    bool editingArrival_ = false;
    QString arrivalText_;
    QWidget *content_;
    QGraphicsOpacityEffect *fade_;
    ElidedCheckBox *send_;
    ElidedLabel *result_;
    QToolButton *remove_;
    ElidedLabel *path_;
    QPushButton *change_;
    QToolButton *reveal_;
    ElidedLabel *arrival_;
    QPushButton *edit_;
    QPointer<ArrivalEditor> editor_;
};
