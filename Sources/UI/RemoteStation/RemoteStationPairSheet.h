#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class NoServiceBrowser;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QVBoxLayout;
class HostKeyBox;
class RemoteFolderBrowser;
class StationServerList;
class RemoteFolderBrowserModel;
class RemoteStationModel;
class RemoteStationPairSheetModel;
class SymbolView;
struct RemoteStationWindowServices;

namespace TrevantaKit {
class ServerDiscovery;
}

// The "Send To" sheet: which computer is the Backup Station, the login there, and the folder there
// that this station's files arrive in; then the pairing. It shows a new computer's host key for a
// yes or no before the password goes to it, and forgets the password when it closes.
class RemoteStationPairSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize smallSize{520, 470};
    static constexpr QSize folderSize{760, 640};

    RemoteStationPairSheet(RemoteStationModel &model, const RemoteStationWindowServices &services,
                           QWidget *parent = nullptr);
    ~RemoteStationPairSheet() override;

    RemoteStationPairSheetModel &model() const { return *model_; }
    QLabel *captionLabel() const { return caption_; }
    QStackedWidget *steps() const { return stack_; }
    QTreeWidget *serverList() const;
    QLabel *emptyListLabel() const { return emptyList_; }
    QLabel *loginTitle() const { return loginTitle_; }
    QLabel *nameProblemLabel() const { return nameProblem_; }
    QLineEdit *userField() const { return user_; }
    QLineEdit *passwordField() const { return password_; }
    QLineEdit *stationNameField() const { return stationName_; }
    QLabel *folderTitle() const { return folderTitle_; }
    RemoteFolderBrowser *browserView() const { return browser_; }
    QCheckBox *ownFolderToggle() const { return ownFolder_; }
    QLabel *arrivesLabel() const { return arrives_; }
    QWidget *problemRow() const { return problemRow_; }
    QLabel *problemLabel() const { return problem_; }
    SymbolView *problemSymbol() const { return problemSymbol_; }
    // The disk the chosen folder will be on, and the question before a folder is made new inside an empty
    // folder of the system disk, with the box that answers it.
    QLabel *folderDiskLabel() const { return folderDisk_; }
    QLabel *newFolderQuestionLabel() const { return newFolderQuestion_; }
    QCheckBox *makeNewFolderBox() const { return makeNewFolder_; }
    QWidget *sharedFolderRow() const { return sharedRow_; }
    QLabel *sharedFolderLabel() const { return shared_; }
    HostKeyBox *hostKeyBox() const { return hostKeyBox_; }
    QWidget *namesakeBox() const { return namesakeBox_; }
    QLabel *namesakeLabel() const { return namesakeText_; }
    QPushButton *replaceNamesakeButton() const { return replaceNamesake_; }
    QPushButton *keepNamesakeButton() const { return keepNamesake_; }
    QLabel *messageLabel() const { return message_; }
    QProgressBar *busyIndicator() const { return busy_; }
    QLabel *progressLabel() const { return progress_; }
    QPushButton *cancelButton() const { return cancel_; }
    QPushButton *backButton() const { return back_; }
    QPushButton *nextButton() const { return next_; }
    QPushButton *sendHereButton() const { return sendHere_; }

    // Cancel and Escape go through the model, which closes the sheet when it may.
    void reject() override;
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildPickPage();
    void buildLoginPage();
    void buildFolderPage();
    void refresh();
    void refreshServers();

    std::unique_ptr<NoServiceBrowser> noBrowser_;
    std::unique_ptr<TrevantaKit::ServerDiscovery> discovery_;
    std::unique_ptr<RemoteStationPairSheetModel> model_;
    bool dismissing_ = false;
    // The message and the login's error last brought into sight.
    QString shownMessage_;
    QString shownLoginError_;
    QLabel *caption_;
    QStackedWidget *stack_;
    // The column the steps, the questions and the message stand in.
    QVBoxLayout *column_ = nullptr;
    StationServerList *servers_ = nullptr;
    QLabel *emptyList_ = nullptr;
    QLabel *loginTitle_ = nullptr;
    QWidget *nameProblemRow_ = nullptr;
    QLabel *nameProblem_ = nullptr;
    QLineEdit *user_ = nullptr;
    QLineEdit *password_ = nullptr;
    QLineEdit *stationName_ = nullptr;
    QWidget *folderPage_ = nullptr;
    QLabel *folderTitle_ = nullptr;
    RemoteFolderBrowser *browser_ = nullptr;
    RemoteFolderBrowserModel *shownBrowserModel_ = nullptr;
    QCheckBox *ownFolder_ = nullptr;
    QLabel *arrives_ = nullptr;
    QWidget *problemRow_ = nullptr;
    SymbolView *problemSymbol_ = nullptr;
    QLabel *problem_ = nullptr;
    QWidget *sharedRow_ = nullptr;
    QLabel *shared_ = nullptr;
    QLabel *folderDisk_ = nullptr;
    QLabel *newFolderQuestion_ = nullptr;
    QCheckBox *makeNewFolder_ = nullptr;
    HostKeyBox *hostKeyBox_;
    QWidget *namesakeBox_;
    QLabel *namesakeText_;
    QPushButton *replaceNamesake_;
    QPushButton *keepNamesake_;
    QLabel *message_;
    QProgressBar *busy_;
    QLabel *progress_;
    QPushButton *cancel_;
    QPushButton *back_;
    QPushButton *next_;
    QPushButton *sendHere_;
};
