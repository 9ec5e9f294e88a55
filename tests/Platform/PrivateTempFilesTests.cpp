/*
 * Checks where temporary files for this user alone are put, how they are named, and how they are
 * created and removed. The folder is the session's runtime folder if that is private, and
 * otherwise one under the temporary path with mode 0700. Files are created there under a single
 * plain name, with mode 0600, and only if nothing has that name yet.
 */
#include "Platform/PrivateTempFiles.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Uses lstat so that a link reports itself and not its target. A failure gives 0, which cannot
// equal the 0700 or 0600 expected by the callers; the mask keeps the set-id and sticky bits, so an
// extra one would show.
mode_t modeOf(const QString &path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

} // namespace

class PrivateTempFilesTest : public TempHomeTest {};

TEST_F(PrivateTempFilesTest, UsesThePrivateRuntimeFolderElseAPrivateFolderOfItsOwn) {
    EXPECT_EQ(PrivateTempFiles::folder(), qEnvironmentVariable("XDG_RUNTIME_DIR"));

    const QString shared = home.filePath(QStringLiteral("shared"));
    QDir().mkpath(shared);
    // Read and enter rights for others are what make this folder unfit as a private one.
    QFile::setPermissions(shared, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                      QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString linked = home.filePath(QStringLiteral("linked"));
    // Points at the good runtime folder, so only the link itself can be the reason for refusing
    // it.
    QFile::link(qEnvironmentVariable("XDG_RUNTIME_DIR"), linked);
    // Three reasons to fall back: open to others, a link, and, for the empty string, no variable
    // at all.
    for (const QString &runtime : {shared, linked, QString()}) {
        SCOPED_TRACE(runtime.toStdString());
        if (runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        const QString folder = PrivateTempFiles::folder();
        ASSERT_FALSE(folder.isEmpty());
        EXPECT_TRUE(folder.startsWith(QDir::tempPath()));
        EXPECT_EQ(modeOf(folder), mode_t(0700));
    }
}

TEST_F(PrivateTempFilesTest, UniqueNamesCarryAnUpperCaseUuid) {
    const QString a = PrivateTempFiles::uniqueName(QStringLiteral("kestrune-"), QStringLiteral(".list"));
    const QString b = PrivateTempFiles::uniqueName(QStringLiteral("kestrune-"), QStringLiteral(".list"));
    const QRegularExpression pattern(
        QStringLiteral("^kestrune-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.list$"));
    EXPECT_TRUE(pattern.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, b);
}

TEST_F(PrivateTempFilesTest, CreatesPrivateFilesExclusivelyAndRemovesThem) {
    const QString name = PrivateTempFiles::uniqueName(QStringLiteral("kestrune-"), QStringLiteral(".list"));
    const auto created = PrivateTempFiles::create(name, QByteArray("a\nb\n"));
    ASSERT_TRUE(created.ok()) << created.errorText.toStdString();
    EXPECT_EQ(QFileInfo(created.path).absolutePath(), PrivateTempFiles::folder());
    EXPECT_EQ(modeOf(created.path), mode_t(0600));
    QFile file(created.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("a\nb\n"));

    // An existing file, or a link planted under the name, is never written through.
    const auto again = PrivateTempFiles::create(name, QByteArray("x"));
    EXPECT_FALSE(again.ok());
    EXPECT_FALSE(again.errorText.isEmpty());
    const QString target = home.filePath(QStringLiteral("target"));
    const QString planted = PrivateTempFiles::folder() + QStringLiteral("/planted");
    // The target does not exist, so a create that followed the link would make it; the check of
    // target below would catch that.
    ASSERT_TRUE(QFile::link(target, planted));
    EXPECT_FALSE(PrivateTempFiles::create(QStringLiteral("planted"), QByteArray("x")).ok());
    EXPECT_FALSE(QFile::exists(target));

    // A name with a slash, a parent step or nothing in it could lead out of the folder or name the
    // folder itself.
    for (const QString &bad :
         {QStringLiteral("../escape"), QStringLiteral("a/b"), QStringLiteral(".."), QString()})
        EXPECT_FALSE(PrivateTempFiles::create(bad, QByteArray("x")).ok()) << bad.toStdString();

    EXPECT_TRUE(PrivateTempFiles::remove(created.path));
    EXPECT_FALSE(QFile::exists(created.path));
    // Removing a file that is already gone reports failure instead of counting as done.
    EXPECT_FALSE(PrivateTempFiles::remove(created.path));
}
