#pragma once

#include "UI/Common/Card.h"

#include "RemoteStation/RemoteStationModel.h"
#include "UI/RemoteStation/RemoteStationPairSheet.h"

#include <QPointer>

#include <optional>

class AdminOnly;
class ElidedLabel;
class QLabel;
class QPushButton;
class SymbolView;
struct RemoteStationWindowServices;

// The Backup Station this computer sends to: "Set Up…" before there is one; afterwards its name
// with the link's state, the folder there and the name it knows this station by, with "Change…"
// and "Test". Locked with the setup.
class SendToCard : public Card {
    Q_OBJECT
public:
    static inline const QString explanation = QStringLiteral(
        "Choose the computer the images go to, log in to it once, and pick the folder on it. After "
        "that this station sends with its own key.");

    SendToCard(RemoteStationModel &model, const RemoteStationWindowServices &services,
               QWidget *parent = nullptr);

    // "Set Up…" and "Change…": the pairing sheet opens.
    void openSetup();
    // "Test": the engine checks the link; the line under the details then shows its result.
    void test();
    // "Test at <short time>: " and the link's text.
    static QString testResultText(const QTime &at, const RemoteStationModel::Link &link);

    bool isSettingUp() const { return sheet_ != nullptr; }
    RemoteStationPairSheet *sheet() const { return sheet_; }
    AdminOnly *lockedContent() const { return adminOnly_; }
    QPushButton *setUpButton() const { return setUp_; }
    QPushButton *changeButton() const { return change_; }
    QPushButton *testButton() const { return test_; }
    QLabel *explanationLabel() const { return explanation_; }
    QWidget *details() const { return details_; }
    SymbolView *linkDot() const { return dot_; }
    QLabel *nameLabel() const { return name_; }
    QLabel *linkLabel() const { return link_; }
    QLabel *testResultLabel() const { return testResult_; }
    ElidedLabel *folderLabel() const { return folder_; }
    ElidedLabel *asLabel() const { return as_; }

    void refresh();

private:
    void showTestResult();

    RemoteStationModel &model_;
    const RemoteStationWindowServices &services_;
    AdminOnly *adminOnly_;
    // Shown once a Backup Station is chosen.
    QLabel *badge_;
    QPushButton *setUp_;
    QPushButton *change_;
    QPushButton *test_;
    QLabel *explanation_;
    QWidget *details_;
    SymbolView *dot_;
    QLabel *name_;
    QLabel *link_;
    ElidedLabel *folder_;
    ElidedLabel *as_;
    QLabel *testResult_;
    bool testing_ = false;
    // The focus left the Test button for the card while the button was off.
    bool focusParkedFromTest_ = false;
    // The link the shown test answer is about.
    std::optional<RemoteStationModel::Link> testedLink_;
    QPointer<RemoteStationPairSheet> sheet_;
};
