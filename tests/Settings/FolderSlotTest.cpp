/*
 * Pins down the JSON text that folder slots are stored as, and the names, places and local paths
 * worked out from a slot. The JSON node tests cover parsing and writing on their own; the slot
 * tests then fix the exact bytes and the round trip through encodeList() and decodeList(). Tests
 * of derived properties build slots with the two helpers below and hand in FakeHostNames where the
 * answer depends on which machine this is. The last tests touch the real system, reading a host
 * name file, the kernel's host name and the file system of a temporary directory.
 */
#include "Settings/FolderSlot.h"
#include "Monitor/StationBrowser.h"
#include "Platform/FakeHostNames.h"
#include "Platform/LinuxHostNames.h"
#include "Platform/MountTable.h"
#include "Settings/HostIdentity.h"
#include "Settings/JsonNode.h"
#include "Settings/VolumeLocality.h"

#include "QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The user is fixed and the port left unset; tests that need a port set it afterwards.
FolderSlot ssh(const QString &host, const QString &displayName,
               const QString &remotePath = QStringLiteral("/Pics")) {
    FolderSlot slot;
    slot.kind = FolderSlot::Kind::ssh;
    slot.ssh = SSHTarget{QStringLiteral("anna"), host, std::nullopt, displayName, remotePath};
    return slot;
}

// std::nullopt means that no folder was chosen. A null QString is a different input, a path that
// is present but empty, and isConfigured() is checked with both.
FolderSlot mounted(std::optional<QString> path) {
    FolderSlot slot;
    slot.path = std::move(path);
    return slot;
}

} // namespace

// MARK: - JSON

TEST(JsonNode, KeepsKeyOrderAndExactUnsignedNumbers) {
    // The keys are deliberately out of alphabetical order, so a parser that kept them in a sorted
    // map would fail. The escaped slash checks that writing does not bring the escape back.
    const QByteArray text = R"({"z":1,"a":[true,null,"x\/y"],"big":18446744073709551615})";
    const auto node = JsonNode::parse(text);
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->members().at(0).first, "z");
    // This is 2^64 - 1. A parser that went through double would round it to 2^64, and toInt64()
    // must report nothing rather than a wrapped -1.
    EXPECT_EQ(node->member(QStringLiteral("big"))->toUInt64(), std::numeric_limits<quint64>::max());
    EXPECT_FALSE(node->member(QStringLiteral("big"))->toInt64().has_value());
    EXPECT_EQ(node->member(QStringLiteral("a"))->items().at(2).text(), "x/y");
    EXPECT_EQ(node->serialize(), QByteArray(R"({"z":1,"a":[true,null,"x/y"],"big":18446744073709551615})"));
}

TEST(JsonNode, RejectsMalformedText) {
    // Each text breaks one rule of strict JSON, among them a trailing comma, a leading zero, a
    // fraction without digits, a lone surrogate escape, a raw line feed inside a string, text
    // after the value and an empty document.
    const char *bad[] = {
        "[1,]",  "{\"a\":1,}", "[01]",        "[1.]", "[\"\\ud800\"]", "[\"a\nb\"]", "[tru]",
        "[1] 2", "{a:1}",      "[\"\\x41\"]", "",     "[-]",
    };
    for (const char *text : bad)
        EXPECT_FALSE(JsonNode::parse(text).has_value()) << text;
    EXPECT_FALSE(JsonNode::parse(QByteArray("[\"\xC3\"]")).has_value()); // broken UTF-8
    // The brackets balance, so what is refused here is the depth. A limit on nesting keeps hostile
    // or damaged text from exhausting the stack.
    EXPECT_FALSE(JsonNode::parse(QByteArray(600, '[') + QByteArray(600, ']')).has_value());
    const auto pair = JsonNode::parse("[\"\\ud83d\\ude00\"]");
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(pair->items().at(0).text(), QString::fromUtf8("\xF0\x9F\x98\x80"));
}

TEST(JsonNode, EveryUnicodeCharacterRoundTripsAsUtf8) {
    // Characters outside the Basic Multilingual Plane are surrogate pairs in a QString; each pair is
    // one four-byte UTF-8 character in the text.
    const QString texts[] = {
        QStringLiteral("/media/📷 Archiv"),
        QString::fromUtf8("\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF \xEF\xBF\xBF"), // U+10000, U+10FFFF, U+FFFF
        QStringLiteral("🇩🇪 Grüße 日本 \"quoted\" back\\slash \x01 tab\t"),
    };
    for (const QString &text : texts) {
        const QByteArray json = JsonNode::makeArray({JsonNode::makeString(text)}).serialize();
        // None of the texts contains a question mark, so one in the output would mean that a
        // character was lost in an encoding step.
        EXPECT_FALSE(json.contains('?')) << json.toStdString();
        const auto back = JsonNode::parse(json);
        ASSERT_TRUE(back.has_value()) << json.toStdString();
        EXPECT_EQ(back->items().at(0).text(), text) << json.toStdString();
    }
    EXPECT_EQ(JsonNode::makeString(QStringLiteral("📷")).serialize(), QByteArray("\"\xF0\x9F\x93\xB7\""));
    // A lone surrogate has no UTF-8 form; it becomes the replacement character, never a "?".
    const QString lone = QStringLiteral("a") + QChar(char16_t(0xD83D)) + QStringLiteral("b");
    // The literal is split before the b because a hex escape takes in every hex digit that
    // follows; "\xBDb" would be read as one oversized escape.
    EXPECT_EQ(JsonNode::makeString(lone).serialize(), QByteArray("\"a\xEF\xBF\xBD"
                                                                 "b\""));
}

TEST(FolderSlotJson, MinimalSlotHoldsOnlyKindAndEnabled) {
    // A new slot is mounted and enabled. Optional fields without a value are left out altogether,
    // not written as null.
    FolderSlot slot;
    EXPECT_EQ(FolderSlot::encodeList({slot}), QByteArray(R"([{"kind":"mounted","enabled":true}])"));
}

TEST(FolderSlotJson, FullSlotKeyOrderAndRoundTrip) {
    FolderSlot slot;
    slot.id = SlotID{QStringLiteral("destination")};
    slot.subfolder = QStringLiteral("Saves");
    slot.enabled = false;
    slot.path = QStringLiteral("/Volumes/Archive/Photos");
    // The length is given because the bytes start with a zero, at which a plain C string would
    // end. The literal is split so that the b of "book" is not read as part of the \xFF escape.
    slot.bookmark = QByteArray("\x00\x01\xFF"
                               "book",
                               7);
    slot.shareURL = QStringLiteral("smb://Studio._smb._tcp.local/Share");
    // The largest unsigned value, so that a detour through a signed or floating-point number would
    // show in the text and in the round trip.
    slot.folderID = std::numeric_limits<quint64>::max();
    const QByteArray json = FolderSlot::encodeList({slot});
    // The comparison is byte for byte, so key order is part of the stored format: reordering the
    // fields in the encoder fails here even though a JSON reader would not care.
    EXPECT_EQ(
        json,
        QByteArray(R"([{"id":{"raw":"destination"},"subfolder":"Saves","kind":"mounted","enabled":false,)"
                   R"("path":"/Volumes/Archive/Photos","bookmark":"AAH/Ym9vaw==",)"
                   R"("shareURL":"smb://Studio._smb._tcp.local/Share","folderID":18446744073709551615}])"));
    const auto back = FolderSlot::decodeList(json);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->at(0), slot);
}

TEST(FolderSlotJson, SSHTargetWithAndWithoutPort) {
    FolderSlot slot = ssh(QStringLiteral("studio.local"), QStringLiteral("Studio"));
    slot.id = SlotID{QStringLiteral("6F1B7C1E-4A39-4C52-9A55-0E3A0C2E2B11")};
    EXPECT_EQ(
        FolderSlot::encodeList({slot}),
        QByteArray(
            R"([{"id":{"raw":"6F1B7C1E-4A39-4C52-9A55-0E3A0C2E2B11"},"kind":"ssh","enabled":true,)"
            R"("ssh":{"user":"anna","host":"studio.local","displayName":"Studio","remotePath":"/Pics"}}])"));
    // An unset port leaves no key behind in the text above; once set, it is written between host
    // and displayName.
    slot.ssh->port = 2222;
    const QByteArray withPort = FolderSlot::encodeList({slot});
    EXPECT_TRUE(withPort.contains(R"("host":"studio.local","port":2222,"displayName")"));
    EXPECT_EQ(FolderSlot::decodeList(withPort)->at(0), slot);
}

TEST(FolderSlotJson, ReadingIsAllOrNothing) {
    // Null counts as absent, unknown keys are ignored, escaped slashes are read.
    const auto lenient = FolderSlot::decodeList(
        R"([{"enabled":true,"kind":"mounted","path":"\/a\/b","subfolder":null,"extra":[1,2],"folderID":0}])");
    ASSERT_TRUE(lenient.has_value());
    EXPECT_EQ(lenient->at(0).path, QStringLiteral("/a/b"));
    EXPECT_FALSE(lenient->at(0).subfolder.has_value());
    // Zero is a value of its own and must not be read as "no folder ID".
    EXPECT_EQ(lenient->at(0).folderID, 0u);

    // In the first text a good slot is followed by one of unknown kind, and the whole list is
    // refused rather than shortened. The others cover missing required keys, wrong types without
    // conversion ("yes", "12", "22"), 18446744073709551616, which is one above the 64-bit maximum,
    // and an object where the list should be.
    const char *unreadable[] = {
        R"([{"kind":"mounted","enabled":true},{"kind":"network","enabled":true}])",
        R"([{"kind":"mounted"}])",
        R"([{"kind":"mounted","enabled":"yes"}])",
        R"([{"kind":"mounted","enabled":true,"folderID":-1}])",
        R"([{"kind":"mounted","enabled":true,"folderID":18446744073709551616}])",
        R"([{"kind":"mounted","enabled":true,"folderID":"12"}])",
        R"([{"kind":"mounted","enabled":true,"folderID":1.5}])",
        R"([{"kind":"mounted","enabled":true,"id":{}}])",
        R"([{"kind":"mounted","enabled":true,"id":"destination"}])",
        R"([{"kind":"mounted","enabled":true,"bookmark":"not base64!"}])",
        R"([{"kind":"ssh","enabled":true,"ssh":{"user":"a","host":"h","displayName":"d"}}])",
        R"([{"kind":"ssh","enabled":true,"ssh":{"user":"a","host":"h","displayName":"d","remotePath":"/","port":"22"}}])",
        R"({"kind":"mounted","enabled":true})",
        R"([{"kind":null,"enabled":true}])",
    };
    for (const char *text : unreadable)
        EXPECT_FALSE(FolderSlot::decodeList(text).has_value()) << text;
}

// MARK: - Derived properties

TEST(FolderSlotNames, FolderNameSavesToAndLocation) {
    // A trailing slash does not count, so the name is the last real component; the root has none
    // and goes by "/".
    EXPECT_EQ(mounted(QStringLiteral("/Volumes/Archive/")).folderName(), "Archive");
    EXPECT_EQ(mounted(QStringLiteral("/")).folderName(), "/");
    EXPECT_EQ(mounted(QStringLiteral("relative")).folderName(), "relative");
    const FolderSlot none = mounted(std::nullopt);
    EXPECT_TRUE(none.folderName().isEmpty());
    EXPECT_TRUE(none.savesToName().isEmpty());
    EXPECT_TRUE(none.locationText().isEmpty());
    EXPECT_FALSE(none.isConfigured());
    EXPECT_FALSE(mounted(QString()).isConfigured());

    FolderSlot blanks = mounted(QStringLiteral("/a/Photos"));
    // Nothing but white space, the no-break space included, counts as no subfolder, so the name
    // falls back to the folder's own.
    blanks.subfolder = QStringLiteral(" \t\u00A0 ");
    EXPECT_EQ(blanks.savesToName(), "Photos");
    // The leading spaces go, but the line feed at the end stays part of the name.
    blanks.subfolder = QStringLiteral("  Web\n");
    EXPECT_EQ(blanks.savesToName(), "Web\n");

    const FolderSlot remote =
        ssh(QStringLiteral("10.0.0.7"), QStringLiteral("Studio"), QStringLiteral("/Users/a/Pics/"));
    // The text shows the display name in place of the host and keeps the path as entered, trailing
    // slash included, while folderName() ignores that slash.
    EXPECT_EQ(remote.locationText(), "anna@Studio:/Users/a/Pics/");
    EXPECT_FALSE(remote.locationText().contains(QStringLiteral("10.0.0.7")));
    EXPECT_EQ(remote.folderName(), "Pics");
    EXPECT_EQ(remote.placeName(), "Studio");
}

TEST(FolderSlotNames, AGvfsShareRootGoesByTheSharesOwnName) {
    // GVfs names the folder of a mounted share after the mount; the person knows the share by its name,
    // and a "Saves to" name must not carry the ":" of GVfs's folder name.
    const QString gvfs = MountTable::defaultGvfsFolder() + QLatin1Char('/');
    // The share name is found wherever "share=" stands among the comma-separated parts, and
    // percent escapes are decoded. A folder below the share goes by its own name, and a GVfs name
    // without a share part is kept as it is.
    const struct {
        QString path;
        QString name;
    } cases[] = {
        {gvfs + "smb-share:server=127.0.0.1,share=photos", "photos"},
        {gvfs + "smb-share:port=4450,server=127.0.0.1,share=photos/", "photos"},
        {gvfs + "smb-share:domain=WORK,server=nas,share=Studio%20Photos,user=anna", "Studio Photos"},
        {gvfs + "smb-share:port=4450,server=nas,share=photos/2026-01-05", "2026-01-05"},
        {gvfs + "smb-share:server=nas", "smb-share:server=nas"},
        {QStringLiteral("/home/a/smb-share:notes"), "smb-share:notes"},
        // Only in GVfs's folder: a folder elsewhere goes by its own name, whatever that looks like.
        {QStringLiteral("/media/card/smb-share:server=nas,share=photos"),
         "smb-share:server=nas,share=photos"},
    };
    for (const auto &c : cases) {
        const FolderSlot slot = mounted(c.path);
        EXPECT_EQ(slot.folderName(), c.name) << c.path.toStdString();
        EXPECT_EQ(slot.savesToName(), c.name) << c.path.toStdString();
    }
}

TEST(FolderSlotNames, KindAndTargetMustAgree) {
    // The kind alone does not make a slot remote: without a target it is read by its path. Even
    // so, isOnThisMac() stays false, since there is no host to compare.
    FolderSlot sshWithoutTarget = mounted(QStringLiteral("/data/in"));
    sshWithoutTarget.kind = FolderSlot::Kind::ssh;
    EXPECT_FALSE(sshWithoutTarget.isSSH());
    EXPECT_TRUE(sshWithoutTarget.isConfigured());
    EXPECT_EQ(sshWithoutTarget.locationText(), "/data/in");
    EXPECT_EQ(sshWithoutTarget.placeName(), "This computer");
    EXPECT_FALSE(sshWithoutTarget.isOnThisMac(FakeHostNames()));

    // The reverse case: the target is ignored because the kind says mounted, so "localhost" does
    // not make the slot local, and without a path nothing is configured.
    FolderSlot mountedWithTarget = ssh(QStringLiteral("localhost"), QStringLiteral("Me"));
    mountedWithTarget.kind = FolderSlot::Kind::mounted;
    EXPECT_FALSE(mountedWithTarget.isSSH());
    EXPECT_FALSE(mountedWithTarget.isConfigured());
    EXPECT_FALSE(mountedWithTarget.isOnThisMac(FakeHostNames()));
    EXPECT_FALSE(mountedWithTarget.localPath(FakeHostNames()).has_value());
}

TEST(FolderSlotNames, PlaceNameOfShares) {
    // The path is the same for each URL, so a difference in the result comes from the share URL
    // alone.
    auto place = [](const QString &url) {
        FolderSlot slot = mounted(QStringLiteral("/mnt/x"));
        slot.shareURL = url;
        return slot.placeName();
    };
    // User, escape and service suffix are taken off and the station name is lower-cased. A plain
    // host such as NAS keeps its case and loses only the port. An empty host, a broken escape
    // (%zz) or bytes that are not UTF-8 (%C3) give "network".
    EXPECT_EQ(place(QStringLiteral("smb://anna@Studio%20Mac._SMB._tcp.local/Photos")), "studio mac");
    EXPECT_EQ(place(QStringLiteral("smb://192.168.1.20/Photos")), "192.168.1.20");
    EXPECT_EQ(place(QStringLiteral("smb://NAS:445/Photos")), "NAS");
    EXPECT_EQ(place(QStringLiteral("smb:///Photos")), "network");
    EXPECT_EQ(place(QStringLiteral("smb://Bad%zzHost/Photos")), "network");
    EXPECT_EQ(place(QStringLiteral("smb://Bad%C3/Photos")), "network");
    EXPECT_EQ(mounted(QStringLiteral("/a")).placeName(), "This computer");
}

TEST(StationBrowser, StationNameFromShareURL) {
    // The dot at the end of a fully qualified name is accepted. Without the "._smb._tcp" part, a
    // .local host is no station name, even though it looks like one.
    EXPECT_EQ(StationBrowser::stationName(QStringLiteral("smb://Capture-1._smb._tcp.local./Share")),
              QStringLiteral("capture-1"));
    EXPECT_FALSE(StationBrowser::stationName(QStringLiteral("smb://capture-1.local/Share")).has_value());
    EXPECT_FALSE(StationBrowser::stationName(QStringLiteral("smb://[fe80::1]/Share")).has_value());
    EXPECT_FALSE(StationBrowser::stationName(QStringLiteral("not a url")).has_value());
}

TEST(FolderSlotHost, OnThisMacByHostIdentityOnly) {
    // The first name is the one shown to people, the second the network name. The cases below
    // match hosts against the second and against the addresses, never against the first.
    FakeHostNames names(QStringLiteral("Anna's Studio"), QStringLiteral("macbook"));
    names.setLocalAddresses(
        {QHostAddress(QStringLiteral("192.168.1.5")), QHostAddress(QStringLiteral("fe80::5"))});
    // Hosts match without regard to case, with or without ".local", a final dot or IPv6 brackets,
    // and an IPv4 address also matches in its mapped IPv6 form. The name must match as a whole:
    // "macbook-2" is another machine.
    const struct {
        const char *host;
        const char *displayName;
        bool expected;
    } cases[] = {
        {"LOCALHOST", "Elsewhere", true},
        {"127.0.0.1", "Elsewhere", true},
        {"::1", "Elsewhere", true},
        {"[::1]", "Elsewhere", true},
        {"MacBook.local", "Elsewhere", true},
        {"macbook", "Elsewhere", true},
        {"macbook.local.", "Elsewhere", true},
        {"192.168.1.5", "Elsewhere", true},
        {"::ffff:192.168.1.5", "Elsewhere", true},
        // A matching display name alone must not make a remote folder local.
        {"studio.example.net", "anna's studio", false},
        {"192.168.1.9", "Anna's Studio", false},
        {"macbook-2.local", "Elsewhere", false},
        {"", "Anna's Studio", false},
    };
    for (const auto &c : cases) {
        const FolderSlot slot = ssh(QString::fromUtf8(c.host), QString::fromUtf8(c.displayName));
        EXPECT_EQ(slot.isOnThisMac(names), c.expected) << c.host;
    }

    // With no names known, an unknown name must not match by accident, not even the text that
    // placeName() shows for this computer. Loopback names need no lookup and still match.
    FakeHostNames nameless(std::nullopt, std::nullopt);
    EXPECT_FALSE(ssh(QStringLiteral("This computer"), QStringLiteral("This computer")).isOnThisMac(nameless));
    EXPECT_TRUE(ssh(QStringLiteral("localhost"), QStringLiteral("x")).isOnThisMac(nameless));
}

TEST(FolderSlotHost, LocalPath) {
    FakeHostNames names;
    // For an SSH target on this machine the remote path is the local path, and the slot's own path
    // is passed over.
    FolderSlot here = ssh(QStringLiteral("localhost"), QStringLiteral("Me"), QStringLiteral("/Users/a/Pics"));
    here.path = QStringLiteral("/ignored");
    EXPECT_EQ(here.localPath(names), QStringLiteral("/Users/a/Pics"));
    // An emptied remote path gives no local path at all; it does not fall back to "/ignored".
    here.ssh->remotePath.clear();
    EXPECT_FALSE(here.localPath(names).has_value());
    FolderSlot away = ssh(QStringLiteral("studio.local"), QStringLiteral("Studio"));
    EXPECT_FALSE(away.localPath(names).has_value());
    // For another machine the remote path is of no use here, so the slot's own path is the only
    // thing that can be returned.
    away.path = QStringLiteral("/mnt/cache");
    EXPECT_EQ(away.localPath(names), QStringLiteral("/mnt/cache"));
}

TEST(FolderSlotEquality, EveryFieldCounts) {
    FolderSlot a = mounted(QStringLiteral("/a"));
    a.bookmark = QByteArray("one");
    // Each comparison starts from an equal copy and changes one field, so a field left out of
    // operator== shows up as a wrong match.
    FolderSlot b = a;
    EXPECT_EQ(a, b);
    b.bookmark = QByteArray("two");
    EXPECT_NE(a, b);
    b = a;
    b.folderID = 1;
    EXPECT_NE(a, b);
    FolderSlot c = ssh(QStringLiteral("h"), QStringLiteral("d"));
    FolderSlot d = c;
    // An unset port and an explicit 22 are different, although 22 is the usual SSH port.
    d.ssh->port = 22;
    EXPECT_NE(c, d);
}

// MARK: - Host names and volumes

TEST(LinuxHostNames, PrettyNameFromMachineInfo) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("machine-info"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The wanted key is not on the first line, and its value holds escaped quotes inside quotes;
    // both the outer quotes and the backslashes must be gone from the result.
    file.write("CHASSIS=laptop\nPRETTY_HOSTNAME=\"Anna's \\\"Studio\\\"\"\n");
    // Closing flushes the buffer; before that, a second reader of the file might find it empty.
    file.close();
    EXPECT_EQ(LinuxHostNames::prettyHostName(path), QStringLiteral("Anna's \"Studio\""));
    EXPECT_EQ(LinuxHostNames(path).computerName(), QStringLiteral("Anna's \"Studio\""));

    // Without the file the name comes from the kernel. The checks below therefore use whatever
    // this machine is called and test the form of the name, not its text.
    const LinuxHostNames fallback(dir.filePath(QStringLiteral("missing")));
    EXPECT_EQ(fallback.computerName(), LinuxHostNames::kernelHostName());
    const auto local = fallback.localHostName();
    ASSERT_TRUE(local.has_value());
    EXPECT_FALSE(local->contains(QLatin1Char('.')));
    EXPECT_TRUE(HostIdentity::isThisMachine(*local + QStringLiteral(".local"), fallback));
}

TEST(VolumeLocality, NetworkAndFuseAreNotLocal) {
    EXPECT_FALSE(VolumeLocality::isLocalFileSystemType(0x6969));     // NFS
    EXPECT_FALSE(VolumeLocality::isLocalFileSystemType(0xFF534D42)); // CIFS
    EXPECT_FALSE(VolumeLocality::isLocalFileSystemType(0x65735546)); // FUSE
    EXPECT_TRUE(VolumeLocality::isLocalFileSystemType(0xEF53));      // ext4
    // The check is a list of known remote types, so a type it does not know counts as local.
    EXPECT_TRUE(VolumeLocality::isLocalFileSystemType(0x12345678));  // unknown
    QTemporaryDir dir;
    EXPECT_TRUE(VolumeLocality::volumeIsLocal(dir.path()));
    // A path that does not exist still gets an answer, local here like the directory it would lie
    // in.
    EXPECT_TRUE(VolumeLocality::volumeIsLocal(dir.filePath(QStringLiteral("does/not/exist"))));
}
