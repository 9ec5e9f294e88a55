#pragma once

#include <QWidget>

class AppModel;
class QMenu;
class QPushButton;
struct MainWindowServices;

// The dashed card at the end of the sources with one menu button that adds a further source: a
// folder on another computer over SSH, or a folder of this machine or a mounted share. The new
// source is made and stored by the model.
class AddSourceCard : public QWidget {
    Q_OBJECT
public:
    static inline const QString help =
        QStringLiteral("Back up another folder — on a station over SSH, or a folder or mounted share");

    AddSourceCard(AppModel &model, const MainWindowServices &services, QWidget *parent = nullptr);

    void addFolder();
    // A folder of a share given by its address.
    void addShareFolder();
    void openSSHSheet();

    QPushButton *menuButton() const { return button_; }
    QMenu *menu() const { return menu_; }
    QWidget *frame() const { return frame_; }

private:
    AppModel &model_;
    const MainWindowServices &services_;
    QWidget *frame_;
    QPushButton *button_;
    QMenu *menu_;
};
