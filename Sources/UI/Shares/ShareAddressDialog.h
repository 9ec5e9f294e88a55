#pragma once

#include "Monitor/ShareMounter.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for a share's address and connects to it: the mount runs through `connector` (which may show
// the login dialog), and the dialog closes accepted once the share is mounted with a folder on this
// computer. A failed connection says why and lets the person try again.
class ShareAddressDialog : public QDialog {
    Q_OBJECT
public:
    // Mounts the share at the address and hands the outcome to `done`, on the main thread.
    using Connector =
        std::function<void(const QString &shareURL, std::function<void(const ShareMounter::Result &)> done)>;

    explicit ShareAddressDialog(Connector connector, QWidget *parent = nullptr);

    // Meaningful once accepted: where the share is mounted, its address, and the folders typed below it.
    QString mountPoint() const { return mountPoint_; }
    QString shareURL() const { return shareURL_; }
    QString folder() const { return folder_; }

private:
    void tryConnect();
    void showProblem(const QString &text, bool isError);

    Connector connector_;
    QLineEdit *address_ = nullptr;
    QLabel *problem_ = nullptr;
    QPushButton *connect_ = nullptr;
    QString mountPoint_;
    QString shareURL_;
    QString folder_;
};
