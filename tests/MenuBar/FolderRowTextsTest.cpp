// The folder lines of the small windows' status list: symbol, place, volume, reason and tooltip.
#include "App/MenuBar/PanelFolderRowTexts.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using PanelFolderRowTexts::Symbol;
using Status = FolderMonitor::Status;

// Only the path differs from a fresh slot; an empty path leaves the slot as good as unset, which
// the place test uses.
FolderSlot localSlot(const QString &path) {
    FolderSlot slot = FolderSlot::fresh(SlotID::source1());
    slot.path = path;
    return slot;
}

// The remote folder lives in the SSH target and the slot's own path is left alone. Host and
// display name differ on purpose: the expected texts below show "Studio 2", so a text built from
// the host name would fail.
FolderSlot sshSlot() {
    FolderSlot slot = FolderSlot::fresh(SlotID::source2());
    slot.kind = FolderSlot::Kind::ssh;
    slot.ssh = SSHTarget{QStringLiteral("photo"), QStringLiteral("studio-2.local"), std::nullopt,
                         QStringLiteral("Studio 2"), QStringLiteral("/Users/photo/Captures")};
    return slot;
}

// Switched off outranks any status, so a folder that is off and unavailable shows gray, not red.
// After that the status alone decides.
TEST(PanelFolderRowTexts, statusSymbolFirstMatchWins) {
    struct Case {
        bool off;
        // Empty when no status is known yet; that is drawn like a check under way, not like an
        // unset folder.
        std::optional<Status> status;
        Symbol expected;
    };
    const Symbol gray{QStringLiteral("minus.circle.fill"), PanelTint::gray};
    const Symbol yellow{QStringLiteral("ellipsis.circle.fill"), PanelTint::yellow};
    const Symbol green{QStringLiteral("checkmark.circle.fill"), PanelTint::green};
    const Symbol red{QStringLiteral("xmark.circle.fill"), PanelTint::red};
    const Case cases[] = {
        {true, Status::unavailable(QStringLiteral("gone")), gray},
        {true, Status::ok(), gray},
        {false, Status::notSet(), gray},
        {false, Status::checking(), yellow},
        {false, std::nullopt, yellow},
        {false, Status::ok(), green},
        {false, Status::unavailable(QStringLiteral("gone")), red},
    };
    // The cases share one assertion, so the expected symbol's name is printed to tell which one
    // failed.
    for (const Case &c : cases)
        EXPECT_EQ(PanelFolderRowTexts::statusSymbol(c.off, c.status), c.expected)
            << c.expected.name.toStdString();
}

// An unset slot is settled first, then the flag for this computer, and then the slot's own kind of
// place.
TEST(PanelFolderRowTexts, placeText) {
    using PanelFolderRowTexts::folderPlaceText;
    EXPECT_EQ(folderPlaceText(FolderSlot::fresh(SlotID::source1()), false), QStringLiteral("not set"));
    EXPECT_EQ(folderPlaceText(localSlot(QString()), false), QStringLiteral("not set"));
    // With the flag set, even an SSH slot reads as this computer; the next check has the same slot
    // without the flag and gets the station's display name.
    EXPECT_EQ(folderPlaceText(sshSlot(), true), QStringLiteral("This computer"));
    EXPECT_EQ(folderPlaceText(sshSlot(), false), QStringLiteral("Studio 2"));
    EXPECT_EQ(folderPlaceText(localSlot(QStringLiteral("/srv/photos")), false),
              QStringLiteral("This computer"));
    // The path looks like any local folder. Without the share URL set next it would read "This
    // computer", as "/srv/photos" does above.
    FolderSlot shared = localSlot(QStringLiteral("/run/user/1000/gvfs/smb-share:server=nas,share=photos"));
    shared.shareURL = QStringLiteral("smb://nas.local/photos");
    // Compared with placeName() to leave the share's wording to the slot; the check after it makes
    // sure that this is not simply the local text.
    EXPECT_EQ(folderPlaceText(shared, false), shared.placeName());
    EXPECT_NE(folderPlaceText(shared, false), QStringLiteral("This computer"));
}

// A reason is cut where its detail begins, at a bracket, a dash or a line break, to fit a narrow
// row. A reason with none of these stays whole.
TEST(PanelFolderRowTexts, shortReasonCutsInOrder) {
    using PanelFolderRowTexts::shortReason;
    EXPECT_EQ(shortReason(QStringLiteral("station not answering (timed out after 5 s)")),
              QStringLiteral("station not answering"));
    EXPECT_EQ(shortReason(QStringLiteral("share not mounted — the server is asleep")),
              QStringLiteral("share not mounted"));
    EXPECT_EQ(shortReason(QStringLiteral("a — b (c)")), QStringLiteral("a")) << "\" (\" is cut first";
    EXPECT_EQ(shortReason(QStringLiteral("first line\nsecond")), QStringLiteral("first line"));
    EXPECT_EQ(shortReason(QStringLiteral("plain")), QStringLiteral("plain"));
    // shownReason does the same cut and then raises the first letter, as the text starts a line of
    // its own. An empty reason has no first letter and must come back empty.
    EXPECT_EQ(PanelFolderRowTexts::shownReason(QStringLiteral("share not mounted — x")),
              QStringLiteral("Share not mounted"));
    EXPECT_EQ(PanelFolderRowTexts::shownReason(QString()), QString());
}

// The tooltip is built line by line: title, place, badge with its explanation, then either the
// hint to open the folder or the reason it cannot be reached.
TEST(PanelFolderRowTexts, helpText) {
    using PanelFolderRowTexts::folderHelpText;
    // Without a folder the text ends after the second line: the reason, the badge and its
    // explanation are passed in but must not show.
    EXPECT_EQ(folderHelpText(FolderSlot::fresh(SlotID::source1()), QStringLiteral("gone"),
                             QStringLiteral("Main Images"), QStringLiteral("Folder"), QStringLiteral("x"),
                             false),
              QStringLiteral("Main Images\nNo folder chosen"));
    // No reason and the last argument true: the fourth line offers to show the folder.
    EXPECT_EQ(folderHelpText(localSlot(QStringLiteral("/srv/photos")), std::nullopt,
                             QStringLiteral("Main Images"), QStringLiteral("This computer"),
                             QStringLiteral("A folder on this computer's disk."), true),
              QStringLiteral(
                  "Main Images\n/srv/photos\nThis computer — A folder on this computer's disk.\nClick to "
                  "show in the file manager"));
    // An SSH folder elsewhere: no reveal line; the full reason comes last.
    EXPECT_EQ(folderHelpText(sshSlot(), QStringLiteral("station not answering (timed out)"),
                             QStringLiteral("ForWeb"), QStringLiteral("SSH"),
                             QStringLiteral("Collected over SSH."), false),
              QStringLiteral(
                  "ForWeb\nphoto@Studio 2:/Users/photo/Captures\nSSH — Collected over SSH.\nNot reachable: "
                  "station not answering (timed out)"));
}

TEST(PanelFolderRowTexts, volumeName) {
    using PanelFolderRowTexts::volumeName;
    // No path, the root and a path that does not exist have no volume of their own to name, so
    // they fall back to this computer instead of an empty badge.
    EXPECT_EQ(volumeName(std::nullopt), QStringLiteral("This computer"));
    EXPECT_EQ(volumeName(QStringLiteral("/")), QStringLiteral("This computer"));
    EXPECT_EQ(volumeName(QStringLiteral("/no/such/folder/anywhere")), QStringLiteral("This computer"));
    // A folder in the temporary folder is on whatever holds it: never an empty name.
    QTemporaryDir dir;
    // Where the temporary folder is mounted depends on the machine, so no particular name can be
    // expected.
    EXPECT_FALSE(volumeName(dir.path()).isEmpty());
}

// The badge says "This computer"; in the middle of the destination's line it reads lower case.
TEST(PanelFolderRowTexts, volumeLineSaysThisComputerInLowerCase) {
    using PanelFolderRowTexts::volumeLine;
    EXPECT_EQ(volumeLine(std::nullopt), QStringLiteral("on this computer"));
    EXPECT_EQ(volumeLine(QStringLiteral("/")), QStringLiteral("on this computer"));
    QTemporaryDir dir;
    // Valid on either kind of machine: if the temporary folder is on the system's own volume, the
    // replacement lowers the capital; if it has a volume of its own, the replacement finds nothing
    // and the name stays as it is.
    EXPECT_EQ(volumeLine(dir.path()), QStringLiteral("on ") + PanelFolderRowTexts::volumeName(dir.path())
                                                                  .replace(QStringLiteral("This computer"),
                                                                           QStringLiteral("this computer")));
}

} // namespace
