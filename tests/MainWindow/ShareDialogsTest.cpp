// The share dialogs on screen (offscreen): the address dialog keeps what was typed and its focus after
// a failed Connect, grows for its problem line and says when the login was cancelled; the login
// dialog stays inside the screen for a long share name; the folder dialog names mounted shares by share
// and server.
#include "UI/Common/FolderDialog.h"
#include "UI/Common/ShareSidebarDelegate.h"
#include "UI/Shares/ShareAddressDialog.h"
#include "UI/Shares/ShareLoginDialog.h"

#include "QtPrinters.h"
#include "TempHome.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// An address dialog whose Connect answers at once with `result`.
struct AddressDialog {
    // The answer is captured by value and handed to done() before the connect function returns, so
    // a whole attempt is over within the click. The window is made active by hand because
    // hasFocus() is true only inside the active window. A failed exposure is an EXPECT because
    // ASSERT macros can't be used in a constructor.
    explicit AddressDialog(ShareMounter::Result answer)
        : dialog([answer](const QString &, std::function<void(const ShareMounter::Result &)> done) {
              done(answer);
          }) {
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
    QLineEdit *address() { return dialog.findChild<QLineEdit *>(QStringLiteral("address")); }
    QLabel *problem() { return dialog.findChild<QLabel *>(QStringLiteral("problem")); }
    // Focus goes to the field first, as it would for a person typing, so the tests can tell
    // whether it is there after the attempt. Handling events at the end lets queued focus and
    // layout changes happen before anything is checked.
    void connectTo(const QString &typed) {
        address()->setFocus();
        address()->setText(typed);
        dialog.findChild<QPushButton *>(QStringLiteral("connect"))->click();
        QApplication::processEvents();
    }

    ShareAddressDialog dialog;
};

TEST(ShareAddressDialogView, aFailedConnectKeepsTheAddressAndGivesTheFieldItsFocusBack) {
    AddressDialog shown(
        ShareMounter::Result::failed(QStringLiteral("station not reachable (nas, port 445)")));
    const QString typed = QStringLiteral("smb://nas/photos");
    shown.connectTo(typed);
    EXPECT_TRUE(shown.dialog.isVisible());
    EXPECT_EQ(shown.address()->text(), typed);
    EXPECT_EQ(shown.problem()->text(),
              QStringLiteral("Couldn’t connect: station not reachable (nas, port 445)"));
    EXPECT_TRUE(shown.address()->hasFocus())
        << "the focus is on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : std::string("nothing"));
    // Typing goes on in the field; Return connects again rather than closing the dialog.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("/DCIM"));
    EXPECT_EQ(shown.address()->text(), typed + QStringLiteral("/DCIM"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(shown.dialog.isVisible());
    EXPECT_EQ(shown.address()->text(), typed + QStringLiteral("/DCIM"));

    // A refused address keeps the focus as well.
    shown.connectTo(QStringLiteral("smb:/h/s"));
    EXPECT_TRUE(shown.address()->hasFocus());
}

// The message is far longer than the dialog is wide, and the dialog is first shrunk to its
// minimum, so there is no spare room: the line fits only if the dialog grows after the failure.
TEST(ShareAddressDialogView, theDialogGrowsForItsProblemLine) {
    AddressDialog shown(ShareMounter::Result::failed(
        QStringLiteral("login refused — the share no longer accepts the login kept in the keyring; give the "
                       "new one with Change… ▾ Computer on Network…")));
    shown.dialog.resize(shown.dialog.minimumSizeHint());
    shown.connectTo(QStringLiteral("smb://nas/photos"));
    // The new size may take more than one round of events to settle, so the single pass in
    // connectTo() is not relied on.
    QTest::qWait(50);
    QLabel *problem = shown.problem();
    ASSERT_TRUE(problem->isVisible());
    // Two lines or more at this width, every one of them inside the dialog, and the note above whole.
    EXPECT_GE(problem->height(), problem->heightForWidth(problem->width()));
    EXPECT_GT(problem->height(), problem->fontMetrics().height() * 3 / 2);
    // A label's own position is relative to its parent, so it is mapped into the dialog's
    // coordinates before being compared with the dialog or with other labels.
    const QRect inDialog(problem->mapTo(&shown.dialog, QPoint(0, 0)), problem->size());
    EXPECT_TRUE(shown.dialog.rect().contains(inDialog))
        << "problem line at " << inDialog.top() << " to " << inDialog.bottom() << ", dialog "
        << shown.dialog.height() << " high";
    for (QLabel *label : shown.dialog.findChildren<QLabel *>()) {
        if (label == problem || !label->isVisible())
            continue;
        const QRect other(label->mapTo(&shown.dialog, QPoint(0, 0)), label->size());
        EXPECT_FALSE(other.intersects(inDialog)) << label->text().toStdString();
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
}

TEST(ShareAddressDialogView, aCancelledLoginSaysSo) {
    ShareMounter::Result cancelled = ShareMounter::Result::failed(
        QStringLiteral("login needed — choose the station again with Change… ▾ Computer on Network…"));
    // The result is a failure like the others, with its own error text. The flag alone makes the
    // dialog show the cancelled wording in place of "Couldn’t connect:" and that text.
    cancelled.loginCancelled = true;
    AddressDialog shown(cancelled);
    shown.connectTo(QStringLiteral("smb://nas/photos"));
    EXPECT_EQ(shown.problem()->text(), QStringLiteral("The login was cancelled. Connect to be asked again."));
    EXPECT_TRUE(shown.address()->hasFocus());
}

// 900 letters at, say, 8 pixels each would ask for a title 7200 pixels wide. The title is
// shortened with an ellipsis instead, and the tooltip keeps the whole name.
TEST(ShareLoginDialogView, aLongShareNameStaysInsideTheDialog) {
    MountLoginQuestion question;
    const QString longShare = QString(900, QLatin1Char('p'));
    question.shareURL = QStringLiteral("smb://nas/") + longShare;
    question.needsPassword = true;
    ShareLoginDialog dialog(question);
    dialog.show();
    auto *title = dialog.findChild<QLabel *>(QStringLiteral("title"));
    EXPECT_TRUE(title->text().contains(QStringLiteral("…"))) << title->text().toStdString();
    EXPECT_TRUE(title->toolTip().contains(longShare));
    EXPECT_LT(dialog.width(), 1000) << "Connect and Cancel stay on a screen";

    question.shareURL = QStringLiteral("smb://127.0.0.1:4450/photos");
    ShareLoginDialog plain(question);
    EXPECT_EQ(plain.findChild<QLabel *>(QStringLiteral("title"))->text(),
              QStringLiteral("Enter your name and password for the share “127.0.0.1:4450/photos”."));
}

TEST(FolderDialogView, mountedSharesAreNamedByShareAndServer) {
    TempHome home;
    const QString gvfs = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/gvfs");
    // The first two differ in the port alone, so a name without it would make them look the same.
    // The third has no port, an encoded space and a user: the space is decoded and the user left
    // out, giving "My Cards on nas".
    const QStringList folders = {QStringLiteral("smb-share:port=4450,server=127.0.0.1,share=photos"),
                                 QStringLiteral("smb-share:port=4451,server=127.0.0.1,share=photos"),
                                 QStringLiteral("smb-share:server=nas,share=My%20Cards,user=anna")};
    for (const QString &folder : folders)
        ASSERT_TRUE(QDir().mkpath(gvfs + QLatin1Char('/') + folder));
    const auto named = [&gvfs](const QString &path) {
        return ShareSidebarDelegate::shareName(QUrl::fromLocalFile(path), gvfs);
    };
    EXPECT_EQ(named(gvfs + QLatin1Char('/') + folders[0]), QStringLiteral("photos on 127.0.0.1:4450"));
    EXPECT_EQ(named(gvfs + QLatin1Char('/') + folders[1]), QStringLiteral("photos on 127.0.0.1:4451"));
    EXPECT_EQ(named(gvfs + QLatin1Char('/') + folders[2]), QStringLiteral("My Cards on nas"));
    // Only the mount folder itself gets a share name. A folder inside it, or one outside gvfs,
    // gives an empty text.
    EXPECT_EQ(named(gvfs + QLatin1Char('/') + folders[0] + QStringLiteral("/DCIM")), QString());
    EXPECT_EQ(named(home.path()), QString());

    // The dialog lists the shares among its places and draws them with those names.
    FolderDialog::choose(QStringLiteral("Backup"), home.path(), nullptr, [](std::optional<QString>) {});
    // choose() hands back no dialog and its opening isn't taken for granted, so the test looks
    // through the top-level widgets until a visible file dialog turns up.
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&dialog] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if ((dialog = qobject_cast<QFileDialog *>(widget)) && dialog->isVisible())
                return true;
        }
        return false;
    }));
    // "sidebar" is the object name inside Qt's own widget-based file dialog; a native platform
    // dialog would have no such child and could not use the delegate.
    auto *sidebar = dialog->findChild<QListView *>(QStringLiteral("sidebar"));
    ASSERT_NE(sidebar, nullptr);
    EXPECT_NE(qobject_cast<ShareSidebarDelegate *>(sidebar->itemDelegate()), nullptr);
    for (const QString &folder : folders)
        EXPECT_TRUE(dialog->sidebarUrls().contains(QUrl::fromLocalFile(gvfs + QLatin1Char('/') + folder)));
    // Closed here so that it doesn't stay open as a top-level window for tests that run later.
    dialog->reject();
}

} // namespace
