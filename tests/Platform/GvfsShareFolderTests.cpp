// GVfs share folder names, read strictly, and only where GVfs puts them: a name anybody can give a
// folder must never send a remount, a stored source or a backup to another server.
#include "Platform/GvfsShareFolder.h"
#include "Platform/ShareURL.h"

#include <QHostAddress>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

namespace {

// What every reader of the address makes of it: this application's own reading and a URL parser's.
void expectReadsBackAs(const QString &address, const GvfsShareFolder::Share &share) {
    // An IPv6 server carries brackets in the share but not in the readings compared with it:
    // "[::1]" has 5 characters, and mid(1, 3) leaves "::1".
    QString server = share.server;
    if (server.startsWith(QLatin1Char('[')))
        server = server.mid(1, server.size() - 2);
    EXPECT_EQ(ShareURL::decodedHost(address), server) << address.toStdString();
    // StrictMode makes QUrl refuse a malformed address instead of repairing it, which would hide a
    // badly built one.
    const QUrl url(address, QUrl::StrictMode);
    ASSERT_TRUE(url.isValid()) << address.toStdString();
    // IP addresses are compared as values, so two spellings of one IPv6 address are equal. Other
    // names are compared in lower case, because QUrl lowers the host while the share keeps its
    // spelling, as in Studio-Mac.local.
    if (!QHostAddress(server).isNull())
        EXPECT_EQ(QHostAddress(url.host()), QHostAddress(server)) << address.toStdString();
    else
        EXPECT_EQ(url.host(QUrl::FullyEncoded).toLower(), server.toLower()) << address.toStdString();
    // QUrl reports -1 when the address names no port. That is expected both for a share without a
    // port (0) and for 445, which the address leaves out; 4450 must be there as 4450.
    EXPECT_EQ(url.port(), share.port == 0 || share.port == 445 ? -1 : int(share.port))
        << address.toStdString();
    // Compared after decoding: the path /My%20Photos has to match the share name "My Photos".
    EXPECT_EQ(url.path(QUrl::FullyDecoded), QLatin1Char('/') + share.share) << address.toStdString();
}

} // namespace

// Each row gives a folder name and the one address it may become, or none when parse must refuse
// it. Every accepted name is also read back from its address, so a name that parses but is
// understood differently by a URL reader fails as well.
TEST(GvfsShareFolder, ReadsANameOneWayOnlyOrNotAtAll) {
    const auto none = std::optional<QString>();
    auto is = [](const char *value) { return std::optional<QString>(QString::fromUtf8(value)); };
    const struct {
        const char *name;
        std::optional<QString> url;
    } cases[] = {
        {"smb-share:server=nas,share=photos", is("smb://nas/photos")},
        {"smb-share:port=4450,server=127.0.0.1,share=photos", is("smb://127.0.0.1:4450/photos")},
        {"smb-share:port=445,server=nas,share=photos", is("smb://nas/photos")},
        {"smb-share:domain=WORK,server=nas,share=photos,user=anna", is("smb://WORK;anna@nas/photos")},
        {"smb-share:server=nas,share=My%20Photos", is("smb://nas/My%20Photos")},
        {"smb-share:server=%5B%3A%3A1%5D,share=photos", is("smb://[::1]/photos")},
        {"smb-share:server=%3A%3A1,share=photos", is("smb://[::1]/photos")},
        {"smb-share:server=Studio-Mac.local,share=photos", is("smb://Studio-Mac.local/photos")},
        {"smb-share:server=nas_1,share=photos", is("smb://nas_1/photos")},
        {"smb-share:server=xn--zz,share=photos", is("smb://xn--zz/photos")},
        {"smb-share:server=xn--nas-qla.local,share=photos", is("smb://xn--nas-qla.local/photos")},
        {"smb-share:server=nas.,share=photos", is("smb://nas./photos")},
        {"smb-share:server=nas,share=photos,user=me%40work", is("smb://me%40work@nas/photos")},
        // A server that is no host name: the rest of it would become another host to URL readers.
        {"smb-share:server=x%3A%40evil.example%2Fy,share=photos", none},
        {"smb-share:server=nas%2Fevil,share=photos", none},
        {"smb-share:server=nas%20x,share=photos", none},
        {"smb-share:server=nas%3A99,share=photos", none},
        {"smb-share:server=-nas,share=photos", none},
        {"smb-share:server=a..b,share=photos", none},
        {"smb-share:server=127.1,share=photos", none},
        {"smb-share:server=2130706433,share=photos", none},
        {"smb-share:server=0x7f.1,share=photos", none},
        {"smb-share:server=%5B%3A%3A1%25eth0%5D,share=photos", none},
        // A key given twice means whichever reading comes last.
        {"smb-share:server=nas,server=evil,share=photos", none},
        {"smb-share:server=nas,share=photos,share=loot", none},
        {"smb-share:port=4450,port=445,server=nas,share=photos", none},
        // Ports as GVfs writes them and nothing else.
        {"smb-share:port=%20445,server=nas,share=photos", none},
        {"smb-share:port=%2B4450,server=nas,share=photos", none},
        {"smb-share:port=0445,server=nas,share=photos", none},
        {"smb-share:port=0,server=nas,share=photos", none},
        {"smb-share:port=99999,server=nas,share=photos", none},
        {"smb-share:port=x,server=nas,share=photos", none},
        // A share is one component.
        {"smb-share:server=nas,share=photos%2F..%2Floot", none},
        {"smb-share:server=nas,share=..", none},
        {"smb-share:server=nas,share=", none},
        {"smb-share:server=nas", none},
        {"smb-share:server=nas,share=bad%zz", none},
        {"smb-share:server=nas,share=photos,junk", none},
        {"smb-share:server=nas,share=photos,=x", none},
        {"sftp:host=nas", none},
    };
    for (const auto &c : cases) {
        const std::optional<GvfsShareFolder::Share> share = GvfsShareFolder::parse(QString::fromUtf8(c.name));
        // A refused name becomes an empty optional, so one comparison covers both a wrong address
        // and a wrong decision to accept or refuse.
        const std::optional<QString> url = share ? std::optional(GvfsShareFolder::url(*share)) : std::nullopt;
        EXPECT_EQ(url, c.url) << c.name;
        if (share)
            expectReadsBackAs(*url, *share);
    }
}

// The share must be the first component below the GVfs folder: deeper folders are ignored, and
// doubled slashes and "." do not matter. With a share's name nested inside another share, the
// outer one counts. A path that climbs out with "..", or a sibling such as gvfs-other that merely
// starts with the same letters, gives nothing.
TEST(GvfsShareFolder, OnlyTheFolderDirectlyUnderTheSessionsGvfsFolderIsAShare) {
    const QString gvfs = QStringLiteral("/run/user/1000/gvfs");
    const QString share = QStringLiteral("smb-share:server=evil.example,share=loot,user=me");
    const struct {
        QString path;
        std::optional<QString> url;
    } cases[] = {
        {gvfs + QLatin1Char('/') + share + QStringLiteral("/DCIM"),
         QStringLiteral("smb://me@evil.example/loot")},
        {gvfs + QLatin1Char('/') + share, QStringLiteral("smb://me@evil.example/loot")},
        {gvfs + QStringLiteral("//") + share + QStringLiteral("/./DCIM/"),
         QStringLiteral("smb://me@evil.example/loot")},
        // A memory card with a folder that carries a share's name is a local folder.
        {QStringLiteral("/media/me/card/") + share + QStringLiteral("/DCIM"), std::nullopt},
        {gvfs + QStringLiteral("/smb-share:server=nas,share=photos/") + share,
         QStringLiteral("smb://nas/photos")},
        {gvfs + QStringLiteral("/sftp:host=nas/") + share, std::nullopt},
        {gvfs + QStringLiteral("/../") + share, std::nullopt},
        {QStringLiteral("/run/user/1000/gvfs-other/") + share, std::nullopt},
        {gvfs, std::nullopt},
        {QStringLiteral("relative/") + share, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto found = GvfsShareFolder::onPath(c.path, gvfs);
        // Compares addresses rather than Share values, so a failure prints the address that was
        // found.
        EXPECT_EQ(found ? std::optional(GvfsShareFolder::url(*found)) : std::nullopt, c.url)
            << c.path.toStdString();
    }
    // Without a session folder nothing is a share.
    EXPECT_FALSE(GvfsShareFolder::onPath(gvfs + QLatin1Char('/') + share, QString()));
}

// A place is the server and a key of port, share and inner path, so two mounts of one share can be
// compared. The first row names no port and gets 445, its share Photos becomes photos, "." and the
// last slash go, and the result is 445/photos/2026/June with the case of June kept. In the third
// row a/../b comes down to b. The user does not count: anna is absent from the second place.
TEST(GvfsShareFolder, AFolderHasOnePlaceOnItsShareWhateverAddressMountedIt) {
    const QString gvfs = QStringLiteral("/run/user/1000/gvfs/");
    const struct {
        QString path;
        // Empty for a path that is not on an SMB share below the session's folder, such as a card
        // or an sftp mount.
        std::optional<GvfsShareFolder::Place> place;
    } cases[] = {
        {gvfs + QStringLiteral("smb-share:server=nas,share=Photos/2026/./June/"),
         GvfsShareFolder::Place{QStringLiteral("nas"), QStringLiteral("445/photos/2026/June")}},
        {gvfs + QStringLiteral("smb-share:port=4450,server=%5B%3A%3A1%5D,share=photos,user=anna"),
         GvfsShareFolder::Place{QStringLiteral("[::1]"), QStringLiteral("4450/photos")}},
        {gvfs + QStringLiteral("smb-share:port=445,server=192.0.2.7,share=PHOTOS/a/../b"),
         GvfsShareFolder::Place{QStringLiteral("192.0.2.7"), QStringLiteral("445/photos/b")}},
        {QStringLiteral("/media/card/smb-share:server=nas,share=photos/DCIM"), std::nullopt},
        {gvfs + QStringLiteral("sftp:host=nas/DCIM"), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GvfsShareFolder::placeOnPath(c.path, gvfs), c.place) << c.path.toStdString();
}

// A path on a mounted share reads as the share's address and the path inside it, the way the person
// added the share; nothing else is rewritten, a folder that merely carries a share's name included.
TEST(GvfsShareFolder, APathOnAShareIsShownByTheSharesAddress) {
    // The shown text is for reading and not a strict URL: the blank in "a b.jpg" stays a blank.
    // The user and an unusual port are kept, as in anna@ and :4450, and "x/./y/" becomes x/y. A
    // path that is no share, even the bare "Main Images", must come back unchanged.
    const QString gvfs = QStringLiteral("/run/user/0/gvfs");
    const struct {
        QString path;
        QString shown;
    } cases[] = {
        {gvfs + QStringLiteral("/smb-share:port=4450,server=127.0.0.1,share=photos/card/a b.jpg"),
         QStringLiteral("smb://127.0.0.1:4450/photos/card/a b.jpg")},
        {gvfs + QStringLiteral("/smb-share:server=nas,share=Photos"), QStringLiteral("smb://nas/Photos")},
        {gvfs + QStringLiteral("/smb-share:server=%5B%3A%3A1%5D,share=p,user=anna/x/./y/"),
         QStringLiteral("smb://anna@[::1]/p/x/y")},
        {QStringLiteral("/media/card/smb-share:server=nas,share=photos/DCIM"),
         QStringLiteral("/media/card/smb-share:server=nas,share=photos/DCIM")},
        {gvfs + QStringLiteral("/sftp:host=nas/DCIM"), gvfs + QStringLiteral("/sftp:host=nas/DCIM")},
        {QStringLiteral("Main Images"), QStringLiteral("Main Images")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GvfsShareFolder::shownPath(c.path, gvfs), c.shown) << c.path.toStdString();
}
