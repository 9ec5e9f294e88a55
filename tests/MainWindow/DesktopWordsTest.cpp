// What a person reads on a Backup Station — every tab of the full window with a local, a shared
// and an SSH source, open and locked — is read for words of another desktop; and the reader
// itself finds them.
#include "WindowFixture.h"

#include "DesktopWords.h"
#include "UI/Common/PillTabs.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

// Pairs a text with the exact words the reader must return, in the order they stand and in the
// text's own spelling: “NOT THE SAME MAC” gives “MAC”, not “Mac”. An empty list means the text
// must pass.
TEST(DesktopWordsReader, FindsWholeForeignWordsOnlyAndLetsMadeUpNamesThrough) {
    struct Case {
        QString text;
        QStringList words;
    };
    // The rows pin where a word ends. The curly apostrophe in “Mac’s” ends it, so “Mac” is found,
    // while “Macros” runs on and is let through. “⌘” is found although “Q” touches it, so the
    // symbol needs no gap after it.
    const QList<Case> cases{
        {QStringLiteral("Trust This Mac"), {QStringLiteral("Mac")}},
        {QStringLiteral("the backup Mac’s key"), {QStringLiteral("Mac")}},
        {QStringLiteral("File-sharing Macs (Bonjour)"), {QStringLiteral("Macs"), QStringLiteral("Bonjour")}},
        {QStringLiteral("Reveal in Finder"), {QStringLiteral("Finder")}},
        {QStringLiteral("Show Kestrune in the Dock"), {QStringLiteral("Dock")}},
        {QStringLiteral("macOS picks one; saved in the Keychain"),
         {QStringLiteral("macOS"), QStringLiteral("Keychain")}},
        {QStringLiteral("Quit button or ⌘Q"), {QStringLiteral("⌘")}},
        {QStringLiteral("launchctl bootstrap failed (LaunchAgent)"),
         {QStringLiteral("launchctl"), QStringLiteral("LaunchAgent")}},
        {QStringLiteral("NOT THE SAME MAC"), {QStringLiteral("MAC")}},
        // Words that only contain one, and names the tests give other computers, are not foreign.
        {QStringLiteral("Macros, Docker and Finders-keepers; MacBookPro16,1"), {}},
        {QStringLiteral("Log in to Studio Mac"), {}},
        {QStringLiteral("Saves to photos (This Mac) 2"), {}},
        {QStringLiteral("This computer · Show in File Manager · Ctrl+Q"), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopWords::foreignWords(c.text), c.words) << c.text.toStdString();
}

// The watch every test binary runs: a window is read as it shows, and again once its texts change.
TEST(DesktopWordsWatch, FailsTheTestThatShowsAForeignWord) {
    // EXPECT_NONFATAL_FAILURE passes only if the block raises exactly one non-fatal failure whose
    // message contains the given text, and it keeps that failure from failing this test. The
    // foreign word sits in a menu that is never opened, so showing the window has to be enough for
    // it to be read.
    EXPECT_NONFATAL_FAILURE(
        {
            QWidget window;
            auto *button = new QPushButton(QStringLiteral("Change…"), &window);
            auto *menu = new QMenu(button);
            menu->addAction(QStringLiteral("Mac over SSH (no mounting)…"));
            button->setMenu(menu);
            window.show();
        },
        "Mac over SSH (no mounting)");
    // The first settle lets the harmless label be read, so the expected failure comes from the
    // tooltip set after it. The second gives the watch its turn before the block ends and destroys
    // the window.
    EXPECT_NONFATAL_FAILURE(
        {
            QWidget window;
            auto *label = new QLabel(QStringLiteral("Show in File Manager"), &window);
            window.show();
            EventLoopWait::settle(2);
            label->setToolTip(QStringLiteral("Click to reveal in Finder"));
            EventLoopWait::settle(2);
        },
        "Click to reveal in Finder");
}

class BackupDesktopWords : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // Goes in before build(), so that the diagnostics tab is there for readEveryTab() to open.
        preset.insert(QStringLiteral("showDiagnostics"), true);
        presetSlots(makeFolder(QStringLiteral("Archive")), makeFolder(QStringLiteral("Capture")));
    }
    void readEveryTab(const std::string &state) {
        for (const auto tab :
             {ContentView::Tab::main, ContentView::Tab::advanced, ContentView::Tab::diagnostics}) {
            content()->setTab(tab);
            settle();
            const QList<DesktopWords::Finding> findings = DesktopWords::scan(window.get());
            // EXPECT rather than ASSERT, so a finding in one tab does not keep the next from being
            // read.
            EXPECT_TRUE(findings.isEmpty()) << state << ", tab " << int(tab) << ":\n"
                                            << DesktopWords::describe(findings).toStdString();
        }
    }
};

TEST_F(BackupDesktopWords, EveryTabOpenAndLockedWithEveryKindOfSource) {
    build();
    FolderSlot share;
    share.path = makeFolder(QStringLiteral("mnt/photos"));
    share.shareURL = QStringLiteral("smb://Studio._smb._tcp.local/photos");
    model->settings().setSlot(share, SlotID::source2());
    FolderSlot ssh;
    ssh.kind = FolderSlot::Kind::ssh;
    ssh.ssh = SSHTarget{QStringLiteral("me"), QStringLiteral("studio.example"), std::nullopt,
                        QStringLiteral("Studio"), QStringLiteral("/home/me/Capture")};
    model->settings().setSlot(ssh, SlotID::source3());
    settle();
    readEveryTab("open");

    // ASSERT, because without a password the second pass could read an open window and report it
    // as locked.
    ASSERT_TRUE(AdminLock::shared().setPassword(QStringLiteral("letmein")));
    AdminLock::shared().lock(QStringLiteral("test"));
    settle();
    readEveryTab("locked");
}

} // namespace
