#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class RemoteStationModel;
struct RemoteStationWindowServices;

// The dashed card at the end of the folder list that adds a folder to send. A folder that is
// already in the list is not added twice; the card says so for a moment. Locked with the setup.
class AddSendFolderCard : public QWidget {
    Q_OBJECT
public:
    // How long the note about a folder already in the list stays.
    static constexpr int noteMs = 6000;

    AddSendFolderCard(RemoteStationModel &model, const RemoteStationWindowServices &services,
                      QWidget *parent = nullptr);

    void addFolder();
    QPushButton *addButton() const { return button_; }
    QLabel *noteLabel() const { return note_; }

private:
    void showAlreadyThere(const QString &path);

    RemoteStationModel &model_;
    const RemoteStationWindowServices &services_;
    QPushButton *button_;
    QLabel *note_;
};
