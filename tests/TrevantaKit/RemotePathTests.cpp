/*
 * Pins the text rules of remote paths and of RemoteFile by comparing fixed inputs with exact
 * outputs. The path tests pass plain strings to static RemotePath functions, from tables or in
 * single calls. The RemoteFile tests build their values with entry(), which fixes the path prefix,
 * the size and the missing date, so that a test varies just the name, the kind or the mode. No
 * state is shared between the tests.
 */
#include "TrevantaKit/RemoteFile.h"
#include "TrevantaKit/RemotePath.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace TrevantaKit;

namespace {

TEST(RemotePathTest, Normalize) {
    // Outer spaces, tabs and U+00A0 go, but a trailing newline stays as part of the name. Runs of
    // slashes collapse, while "." and ".." are kept: normalize() doesn't resolve a path.
    const std::pair<QString, QString> cases[] = {
        {"", "/"},
        {"   ", "/"},
        {"////", "/"},
        {"a/b/", "/a/b"},
        {" /a ", "/a"},
        {"/a\n", "/a\n"},
        {"/a/./../b", "/a/./../b"},
        {"//a//b c//", "/a/b c"},
        {"\t/x\u00A0", "/x"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(RemotePath::normalize(in), out) << in.toStdString();
}

TEST(RemotePathTest, Join) {
    // One slash at most goes from the folder's end and one from the name's start, then one is put
    // between. "/a//" with "b" becomes "/a/", "/" and "b", so "/a//b": join() doesn't normalize.
    const std::tuple<QString, QString, QString> cases[] = {
        {"/", "x", "/x"},  {"", "x", "/x"},   {"/a/", "/b", "/a/b"},  {"/a//", "b", "/a//b"},
        {"/a", "", "/a/"}, {"a", "b", "a/b"}, {"/a", "//b", "/a//b"},
    };
    for (const auto &[folder, name, out] : cases)
        EXPECT_EQ(RemotePath::join(folder, name), out) << folder.toStdString() << " + " << name.toStdString();
}

TEST(RemotePathTest, ParentLastComponentAndBreadcrumbs) {
    EXPECT_EQ(RemotePath::parent(QStringLiteral("/a")), "/");
    EXPECT_EQ(RemotePath::parent(QStringLiteral("/a/b/")), "/a");
    // The root is its own parent, so a loop that walks up has to stop at "/" and not wait for an
    // empty path.
    EXPECT_EQ(RemotePath::parent(QStringLiteral("/")), "/");
    EXPECT_EQ(RemotePath::parent(QString()), "/");
    EXPECT_EQ(RemotePath::lastComponent(QStringLiteral("/a/b/")), "b");
    EXPECT_EQ(RemotePath::lastComponent(QStringLiteral("/")), "/");
    EXPECT_EQ(RemotePath::breadcrumbs(QStringLiteral("/a/b")),
              (QList<RemotePath::Crumb>{{"/", "/"}, {"a", "/a"}, {"b", "/a/b"}}));
    EXPECT_EQ(RemotePath::breadcrumbs(QString()), (QList<RemotePath::Crumb>{{"/", "/"}}));
}

TEST(RemotePathTest, SafeLocalNames) {
    // The length 3 is given because the text holds a NUL, at which a search for the terminator
    // would stop and leave just "a".
    for (const QString &bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                               QStringLiteral("/"), QString::fromUtf16(u"a\0b", 3)})
        EXPECT_FALSE(RemotePath::isSafeLocalName(bad)) << bad.toStdString();
    for (const QString &good : {QStringLiteral("photo.jpg"), QStringLiteral("..."), QStringLiteral(".hidden"),
                                QStringLiteral("a b")})
        EXPECT_TRUE(RemotePath::isSafeLocalName(good));
}

RemoteFile entry(const QString &name, RemoteFile::Kind kind, std::optional<quint32> mode = std::nullopt) {
    return RemoteFile{name, "/x/" + name, kind, 1234, std::nullopt, mode};
}

TEST(RemoteFileTest, PermissionString) {
    // The low nine bits give the letters: 0755 is 7, 5, 5, so rwx, r-x, r-x. The kind and the
    // mode's type bits agree in these cases.
    EXPECT_EQ(entry("d", RemoteFile::Kind::directory, 040755).permissionString(),
              QStringLiteral("drwxr-xr-x"));
    EXPECT_EQ(entry("f", RemoteFile::Kind::file, 0100640).permissionString(), QStringLiteral("-rw-r-----"));
    EXPECT_EQ(entry("l", RemoteFile::Kind::symlink, 0120777).permissionString(),
              QStringLiteral("lrwxrwxrwx"));
    EXPECT_EQ(entry("s", RemoteFile::Kind::other, 0140755).permissionString(), QStringLiteral("?rwxr-xr-x"));
    // Set-id and sticky bits are not shown; the text is always ten characters.
    EXPECT_EQ(entry("t", RemoteFile::Kind::directory, 041777).permissionString(),
              QStringLiteral("drwxrwxrwx"));
    EXPECT_FALSE(entry("n", RemoteFile::Kind::file).permissionString());
}

TEST(RemoteFileTest, KindFromModeBits) {
    EXPECT_EQ(RemoteFile::kindForMode(040700), RemoteFile::Kind::directory);
    EXPECT_EQ(RemoteFile::kindForMode(0100600), RemoteFile::Kind::file);
    EXPECT_EQ(RemoteFile::kindForMode(0120777), RemoteFile::Kind::symlink);
    EXPECT_EQ(RemoteFile::kindForMode(020666), RemoteFile::Kind::other);
    // Without a mode an entry counts as a regular file.
    EXPECT_EQ(RemoteFile::kindForMode(std::nullopt), RemoteFile::Kind::file);
    EXPECT_EQ(RemoteFile::kindFromRawValue(QStringLiteral("symlink")), RemoteFile::Kind::symlink);
    EXPECT_FALSE(RemoteFile::kindFromRawValue(QStringLiteral("File")));
}

TEST(RemoteFileTest, SymbolNames) {
    EXPECT_EQ(entry("IMG.JPG", RemoteFile::Kind::file).symbolName(), "photo");
    // A link or a folder gets its symbol from its kind, whatever its extension says; the kinds
    // file and other go by the extension, in either letter case.
    EXPECT_EQ(entry("pic.jpg", RemoteFile::Kind::symlink).symbolName(), "arrowshape.turn.up.right");
    EXPECT_EQ(entry("doc.pdf", RemoteFile::Kind::other).symbolName(), "doc.richtext");
    EXPECT_EQ(entry("a.mov", RemoteFile::Kind::file).symbolName(), "film");
    EXPECT_EQ(entry("a.tar", RemoteFile::Kind::file).symbolName(), "archivebox");
    EXPECT_EQ(entry("notes.md", RemoteFile::Kind::file).symbolName(), "doc.text");
    EXPECT_EQ(entry("x.plist", RemoteFile::Kind::file).symbolName(),
              "chevron.left.forwardslash.chevron.right");
    EXPECT_EQ(entry("README", RemoteFile::Kind::file).symbolName(), "doc");
    EXPECT_EQ(entry("photos.jpg", RemoteFile::Kind::directory).symbolName(), "folder.fill");
}

TEST(RemoteFileTest, DisplayValuesAndIdentity) {
    // entry() gives the folder a size of 1234, yet a folder shows a dash.
    EXPECT_EQ(entry("d", RemoteFile::Kind::directory).displaySize(), QStringLiteral("\u2014"));
    EXPECT_EQ(entry("f", RemoteFile::Kind::file).displayDate(), QStringLiteral("\u2014"));
    EXPECT_EQ(RemoteFile::byteCountText(0), QStringLiteral("Zero KB"));
    EXPECT_EQ(RemoteFile::byteCountText(1), QStringLiteral("1 byte"));
    EXPECT_EQ(RemoteFile::byteCountText(532), QStringLiteral("532 bytes"));
    // Units are powers of 1000, not 1024: 12000 is exactly 12 KB.
    EXPECT_EQ(RemoteFile::byteCountText(12000), QStringLiteral("12 KB"));
    EXPECT_EQ(RemoteFile::byteCountText(1400000), QStringLiteral("1.4 MB"));
    EXPECT_TRUE(entry(".profile", RemoteFile::Kind::file).isHidden());

    RemoteFile a = entry("f", RemoteFile::Kind::file);
    RemoteFile b = a;
    b.modified = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    EXPECT_NE(a, b);
    // The identity leaves out the date, so a changed file is still the same entry, though it no
    // longer compares equal.
    EXPECT_EQ(a.id(), b.id());
    RemoteFile c = a;
    c.permissions = 0;
    EXPECT_NE(a, c); // an absent mode equals only an absent one
    EXPECT_EQ(qHash(a), qHash(RemoteFile(a)));
}

} // namespace
