#pragma once

#include "SSH/SSHStationSheetModel.h"

#include <QDialog>

#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class HostKeyBox;
class RemoteFolderBrowser;
class StationServerList;

// The sheet that picks a computer with Remote Login on, logs in to it and chooses one of its
// folders as a source. Its three steps are pages of one stack; the model holds every rule.
class SSHStationSheet : public QDialog {
    Q_OBJECT
public:
    SSHStationSheet(const QString &title, const FolderSlot &current,
                    std::function<void(const FolderSlot &)> onChoose, TrevantaKit::ServerDiscovery &discovery,
                    std::shared_ptr<UserDefaults> defaults, SSHStationSheetModel::LoginSteps steps = {},
                    QWidget *parent = nullptr);
    ~SSHStationSheet() override;

    SSHStationSheetModel &model() const { return *model_; }

    QLabel *headerLabel() const { return header_; }
    QStackedWidget *steps() const { return stack_; }
    QTreeWidget *serverList() const;
    QLabel *emptyListLabel() const { return emptyList_; }
    QLabel *loginTitle() const { return loginTitle_; }
    QLineEdit *userField() const { return userField_; }
    QLineEdit *passwordField() const { return passwordField_; }
    HostKeyBox *hostKeyBox() const { return hostKeyBox_; }
    RemoteFolderBrowser *browser() const { return browser_; }
    QLabel *messageLabel() const { return message_; }
    QProgressBar *busyIndicator() const { return busy_; }
    QPushButton *cancelButton() const { return cancel_; }
    QPushButton *nextButton() const { return next_; }
    QPushButton *backButton() const { return back_; }
    QPushButton *connectButton() const { return connect_; }
    QPushButton *chooseButton() const { return choose_; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void refreshServers();
    void buildPickPage();
    void buildLoginPage();
    // Scrolls the body so that the waiting host-key question's answers are in sight.
    void scrollToAnswers();

    std::unique_ptr<SSHStationSheetModel> model_;
    QLabel *header_;
    QStackedWidget *stack_;
    StationServerList *servers_ = nullptr;
    QLabel *emptyList_ = nullptr;
    QLabel *loginTitle_ = nullptr;
    QLabel *loginExplanation_ = nullptr;
    QWidget *loginFields_ = nullptr;
    QLineEdit *userField_ = nullptr;
    QLineEdit *passwordField_ = nullptr;
    HostKeyBox *hostKeyBox_ = nullptr;
    QWidget *browsePage_;
    RemoteFolderBrowser *browser_ = nullptr;
    RemoteFolderBrowserModel *shownBrowserModel_ = nullptr;
    QLabel *message_;
    QProgressBar *busy_;
    QPushButton *cancel_;
    QPushButton *next_;
    QPushButton *back_;
    QPushButton *connect_;
    QPushButton *choose_;
    bool closedOnce_ = false;
    // The waiting question's answers were scrolled into sight.
    bool answersScrolledTo_ = false;
    // The message last brought into sight.
    QString shownMessage_;
};
