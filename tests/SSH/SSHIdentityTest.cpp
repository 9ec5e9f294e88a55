// The SSH source against a station whose files change at the moment that matters: nothing is deleted
// that was not copied byte for byte, nothing outside the station folder is touched, every bad file is
// an error of its own with its reason, and the other files are copied.

#include "StationFixture.h"

#include "Copy/CancelFlag.h"
#include "LogCapture.h"
#include "QtPrinters.h"
#include "SSH/SFTPStationFiles.h"
#include "SSH/SSHCollection.h"
#include "SSH/SSHPauses.h"

#include <QDirIterator>
#include <QScopeGuard>

#include <climits>

namespace {

QStringList filesBelow(const QString &folder) {
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

// Every file below a folder with its contents, links not followed.
QMap<QString, QByteArray> snapshot(const QString &folder) {
    QMap<QString, QByteArray> out;
    for (const QString &rel : filesBelow(folder))
        out.insert(rel, TestFiles::readFile(folder + QLatin1Char('/') + rel));
    return out;
}

void moveAway(const QString &from, const QString &to) {
    ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0)
        << from.toStdString();
}

void makeLink(const QString &target, const QString &at) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0)
        << at.toStdString();
}

class Identity : public StationFixture {
protected:
    void SetUp() override {
        StationFixture::SetUp();
        outside = server.dataFolder() + QStringLiteral("/Outside");
        QDir().mkpath(outside);
    }
    void TearDown() override {
        SSHPauses::setHook({});
        StationFixture::TearDown();
    }
    CopySummary collect(const CopyRules &rules, const CancelFlag *stop = nullptr,
                        const QString &destination = QString()) {
        CancelFlag noStop;
        SFTPStationFiles files(target());
        return collectOverSSH(QStringLiteral("Studio"), files, QStringLiteral("Cam"),
                              destination.isEmpty() ? archive : destination, rules, stop ? *stop : noStop, {},
                              nullptr);
    }
    CopyRules rules(std::optional<int> deleteAfterDays = 30) const {
        return CopyRules{10, deleteAfterDays, now};
    }
    // Runs the action once, the first time the collection reaches the point (for the path, when given).
    void pauseAt(SSHPauses::Pause point, const QString &rel, std::function<void()> action) {
        auto done = std::make_shared<bool>(false);
        SSHPauses::setHook([=](SSHPauses::Pause at, const QString &atRel) {
            if (*done || at != point || (!rel.isEmpty() && atRel != rel))
                return;
            *done = true;
            action();
        });
    }
    void outsideFile(const QString &rel, const QByteArray &bytes, double daysAgo) {
        TestFiles::writeFile(outside + QLatin1Char('/') + rel, bytes);
        setModified(outside + QLatin1Char('/') + rel, this->daysAgo(daysAgo));
    }
    void stationBytes(const QString &rel, const QByteArray &bytes, double daysAgo) {
        TestFiles::writeFile(onStation(rel), bytes);
        setModified(onStation(rel), this->daysAgo(daysAgo));
    }

    QString outside;
};

// 1. Listed names are data: a name that ends in white space is its own file, never the one without it.
TEST_F(Identity, NamesEndingInWhiteSpaceAreTheirOwnFiles) {
    const QStringList blanks{QStringLiteral(" "), QStringLiteral("\t"), QStringLiteral("\u00a0"),
                             QStringLiteral("\u3000")};
    QStringList old;
    QStringList fresh;
    for (qsizetype i = 0; i < blanks.size(); ++i) {
        const QString plain = QStringLiteral("x%1.JPG").arg(i);
        stationBytes(plain + blanks.at(i), "old " + QByteArray::number(i), 40);
        stationBytes(plain, "too new", 0);
        old << plain + blanks.at(i);
        fresh << plain;
    }
    // A folder whose name ends in a blank, beside one without.
    stationBytes("d /f.jpg", "in d-blank", 40);
    stationBytes("d/f.jpg", "in d", 0);
    old << "d /f.jpg";
    fresh << "d/f.jpg";

    LogCapture log;
    const CopySummary summary = collect(rules());
    EXPECT_EQ(summary.failure, std::nullopt);
    EXPECT_EQ(summary.errors, 0);
    EXPECT_EQ(summary.copied, old.size());
    EXPECT_EQ(summary.deleted, old.size());
    EXPECT_EQ(summary.tooNew, fresh.size());
    for (const QString &rel : old) {
        EXPECT_FALSE(QFileInfo::exists(onStation(rel))) << rel.toStdString();
        EXPECT_TRUE(QFileInfo::exists(inArchive(rel))) << rel.toStdString();
    }
    for (qsizetype i = 0; i < blanks.size(); ++i)
        EXPECT_EQ(TestFiles::readFile(inArchive(old.at(i))), "old " + QByteArray::number(i));
    for (const QString &rel : fresh) {
        EXPECT_TRUE(QFileInfo::exists(onStation(rel)))
            << "never copied, never deleted: " << rel.toStdString();
        EXPECT_FALSE(QFileInfo::exists(inArchive(rel))) << rel.toStdString();
    }
}

// 2. A folder swapped for a link to a folder outside between the copy and the deletion.
TEST_F(Identity, AFolderSwappedForALinkBeforeTheDeletionDeletesNothingThroughIt) {
    stationBytes("top.jpg", "top", 40);
    stationBytes("sub/f1.JPG", "ours1", 40);
    stationBytes("sub/f2.JPG", "ours2", 40);
    // The same names, sizes and dates outside: only the path can tell them apart.
    outsideFile("f1.JPG", "their", 40);
    outsideFile("f2.JPG", "their", 40);
    const auto outsideBefore = snapshot(outside);
    const QString moved = server.dataFolder() + QStringLiteral("/MovedAway");
    pauseAt(SSHPauses::Pause::beforeDelete, QStringLiteral("sub/f1.JPG"), [&] {
        moveAway(onStation("sub"), moved);
        makeLink(outside, onStation("sub"));
    });

    LogCapture log;
    const CopySummary summary = collect(rules());
    EXPECT_EQ(summary.failure, std::nullopt);
    EXPECT_EQ(summary.copied, 3);
    EXPECT_EQ(summary.deleted, 1) << "top.jpg only: the station folder's own files are listed first";
    EXPECT_EQ(snapshot(outside), outsideBefore) << "nothing outside the station folder is touched";
    EXPECT_EQ(TestFiles::readFile(moved + "/f1.JPG"), "ours1");
    EXPECT_EQ(TestFiles::readFile(moved + "/f2.JPG"), "ours2");
    EXPECT_EQ(TestFiles::readFile(inArchive("sub/f1.JPG")), "ours1");
    EXPECT_EQ(summary.errors, 2);
    for (const QString rel : {"sub/f1.JPG", "sub/f2.JPG"})
        EXPECT_TRUE(log.contains(LogLevel::error,
                                 "Studio: delete failed " + rel + ": sub is a link now, not a folder"))
            << rel.toStdString();
}

// 3. A folder swapped for a link while rsync runs: what was read through it is not a copy.
TEST_F(Identity, AFolderSwappedForALinkDuringTheTransferCountsNoCopyFromIt) {
    stationBytes("top.jpg", "top", 40);
    stationBytes("sub/f3.JPG", "ours!", 40);
    outsideFile("f3.JPG", "their", 40);
    const auto outsideBefore = snapshot(outside);
    const QString moved = server.dataFolder() + QStringLiteral("/MovedAway");
    pauseAt(SSHPauses::Pause::beforeTransfer, QString(), [&] {
        moveAway(onStation("sub"), moved);
        makeLink(outside, onStation("sub"));
    });

    LogCapture log;
    const CopySummary summary = collect(rules());
    EXPECT_EQ(summary.failure, std::nullopt);
    EXPECT_EQ(summary.copied, 1) << "top.jpg only";
    EXPECT_EQ(summary.deleted, 1) << "top.jpg only";
    EXPECT_EQ(summary.errors, 1);
    EXPECT_TRUE(log.contains(LogLevel::error,
                             "Studio: not copied: sub/f3.JPG: read through a changed folder: "
                             "sub is a link now, not a folder"));
    EXPECT_FALSE(QFileInfo::exists(inArchive("sub/f3.JPG"))) << "the outside file is not left as its backup";
    EXPECT_EQ(snapshot(outside), outsideBefore);
    EXPECT_EQ(TestFiles::readFile(moved + "/f3.JPG"), "ours!");

    // The station's own folder back in place: the next run copies its file and only then deletes it.
    SSHPauses::setHook({});
    ASSERT_TRUE(QFile::remove(onStation("sub")));
    moveAway(moved, onStation("sub"));
    const CopySummary next = collect(rules());
    EXPECT_EQ(next.copied, 1);
    EXPECT_EQ(next.unchanged, 0);
    EXPECT_EQ(next.deleted, 1);
    EXPECT_EQ(TestFiles::readFile(inArchive("sub/f3.JPG")), "ours!");
    EXPECT_EQ(snapshot(outside), outsideBefore);
}

// 4. Names too long for this system are errors of their own, reported before rsync starts.
TEST_F(Identity, NamesTooLongHereAreReportedAndTheOthersCopied) {
    // A destination deep enough that a path the station holds cannot be made below it.
    QString destination = home.filePath(QStringLiteral("Deep"));
    while (destination.size() < 400)
        destination += QStringLiteral("/") + QString(60, QLatin1Char('a'));
    ASSERT_TRUE(QDir().mkpath(destination));
    QString longRel;
    const qsizetype room = PATH_MAX - 2 - QFile::encodeName(station).size() - 20;
    while (longRel.size() + 201 < room)
        longRel += QString(200, QLatin1Char('d')) + QLatin1Char('/');
    longRel += QStringLiteral("long.jpg");
    ASSERT_LT(QFile::encodeName(onStation(longRel)).size(), PATH_MAX);
    ASSERT_GE(QFile::encodeName(destination + "/Cam/" + longRel).size(), PATH_MAX);
    stationBytes(longRel, "long", 40);
    stationBytes("a.jpg", "a", 40);
    stationBytes("b/c.jpg", "c", 40);

    LogCapture log;
    const CopySummary summary = collect(rules(), nullptr, destination);
    EXPECT_EQ(summary.failure, std::nullopt);
    EXPECT_EQ(summary.copied, 2);
    EXPECT_EQ(summary.deleted, 2);
    EXPECT_EQ(summary.errors, 1);
    EXPECT_TRUE(QFileInfo::exists(onStation(longRel))) << "never copied, never deleted";
    EXPECT_TRUE(log.contains(LogLevel::error, QStringLiteral("Studio: not copied: ") + longRel +
                                                  QStringLiteral(": name too long for this system")));
    EXPECT_FALSE(log.contains(LogLevel::error, "rsync exit")) << "the long name never reached rsync";
}

// 5. A file that grows while it is copied is left on the station and copied again next time.
TEST_F(Identity, AFileThatGrowsWhileCopiedStaysAndIsCopiedNextTime) {
    stationBytes("GROW.MOV", QByteArray(1000, 'g'), 40);
    stationBytes("still.jpg", "still", 40);
    pauseAt(SSHPauses::Pause::beforeTransfer, QString(), [&] {
        // More bytes, the date kept old, as some recorders do.
        stationBytes("GROW.MOV", QByteArray(3000, 'g'), 40);
    });

    LogCapture log;
    const CopySummary summary = collect(rules());
    EXPECT_EQ(summary.copied, 1);
    EXPECT_EQ(summary.deleted, 1);
    EXPECT_EQ(summary.errors, 1);
    EXPECT_TRUE(log.contains(LogLevel::error,
                             "Studio: not copied: GROW.MOV: size changed while it was copied "
                             "(listed 1000 bytes, copied 3000)"));
    EXPECT_TRUE(QFileInfo::exists(onStation("GROW.MOV")));
    EXPECT_FALSE(QFileInfo::exists(inArchive("GROW.MOV"))) << "no copy under its name that doesn't match";

    SSHPauses::setHook({});
    LogCapture second;
    const CopySummary next = collect(rules());
    EXPECT_EQ(next.copied, 1);
    EXPECT_EQ(next.backupNewer, 0);
    EXPECT_EQ(next.deleted, 1);
    EXPECT_EQ(TestFiles::readFile(inArchive("GROW.MOV")), QByteArray(3000, 'g'));
    EXPECT_FALSE(second.contains(LogLevel::error, "backup copy is newer"));
}

// 6. Every error line says why, and a partial transfer is no failure of the source.
TEST_F(Identity, ErrorsCarryTheirReasonAndAPartialTransferFailsNoOtherFile) {
    stationBytes("gone.jpg", "gone", 40);
    stationBytes("kept.jpg", "kept", 40);
    // An older copy in the archive that this run would replace: a failed transfer leaves it alone.
    TestFiles::writeFile(inArchive("gone.jpg"), "older");
    setModified(inArchive("gone.jpg"), daysAgo(50));
    pauseAt(SSHPauses::Pause::beforeTransfer, QString(), [&] { QFile::remove(onStation("gone.jpg")); });

    LogCapture log;
    const CopySummary summary = collect(rules());
    EXPECT_EQ(summary.failure, std::nullopt);
    EXPECT_EQ(summary.copied, 1);
    EXPECT_EQ(summary.errors, 1);
    bool reasoned = false;
    for (const QString &line : log.messages(LogLevel::error)) {
        if (line.startsWith("Studio: not copied: gone.jpg: "))
            reasoned = line.contains("No such file or directory") || line.contains("vanished");
    }
    EXPECT_TRUE(reasoned) << "rsync's own reason ends the line";
    EXPECT_EQ(TestFiles::readFile(inArchive("gone.jpg")), "older") << "a copy rsync did not write stays";

    // The only file vanishing: still the file's error, not the source's failure.
    SSHPauses::setHook({});
    stationBytes("alone.jpg", "alone", 40);
    pauseAt(SSHPauses::Pause::beforeTransfer, QString(), [&] { QFile::remove(onStation("alone.jpg")); });
    const CopySummary alone = collect(rules());
    EXPECT_EQ(alone.failure, std::nullopt);
    EXPECT_EQ(alone.errors, 1);
}

// Pruning a folder whose parent was swapped for a link to a folder outside holding only ".DS_Store".
TEST_F(Identity, PruningNeverRemovesThroughALink) {
    stationBytes("p/q/a.jpg", "a", 40);
    outsideFile("q/.DS_Store", "finder", 40);
    const auto outsideBefore = snapshot(outside);
    const QString moved = server.dataFolder() + QStringLiteral("/MovedAway");
    pauseAt(SSHPauses::Pause::beforePrune, QStringLiteral("p/q"), [&] {
        moveAway(onStation("p"), moved);
        makeLink(outside, onStation("p"));
    });

    LogCapture log;
    const CopySummary summary = collect(rules());
    EXPECT_EQ(summary.deleted, 1);
    EXPECT_EQ(summary.foldersRemoved, 0);
    EXPECT_EQ(summary.errors, 1);
    EXPECT_TRUE(log.contains(LogLevel::error,
                             "Studio: emptied folder not removed p/q: p is a link now, not a folder"));
    EXPECT_EQ(snapshot(outside), outsideBefore);
    EXPECT_TRUE(QFileInfo(outside + "/q").isDir());
}

// Without a private runtime folder, a run removes the temporary folder it made, whichever way it ends.
TEST_F(Identity, TemporaryFoldersGoWithTheRun) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray tmp = qgetenv("TMPDIR");
    const QString temporary = home.filePath(QStringLiteral("tmp"));
    QDir().mkpath(temporary);
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(temporary));
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", runtime);
        if (tmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", tmp);
    });
    const auto listFolders = [&] {
        return QDir(temporary).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot |
                                         QDir::System);
    };
    const auto listFileOfLastRsync = [&] {
        const QStringList lastArguments = runner->arguments().last();
        for (const QString &argument : lastArguments)
            if (argument.startsWith("--files-from="))
                return argument.mid(13);
        return QString();
    };

    // Copied.
    stationBytes("a.jpg", "a", 40);
    EXPECT_EQ(collect(rules()).copied, 1);
    EXPECT_TRUE(listFileOfLastRsync().startsWith(temporary + "/kestrune-"))
        << listFileOfLastRsync().toStdString();
    EXPECT_EQ(listFolders(), QStringList());

    // Failed: rsync cannot reach the station.
    stationBytes("b.jpg", "b", 40);
    {
        // The SFTP side works; the rsync pull goes to a port where nothing listens.
        struct Redirect : public StationFiles {
            explicit Redirect(SFTPStationFiles &inner) : inner(inner), to(inner.target()) { to.port = 1; }
            const SSHTarget &target() const override { return to; }
            QList<StationEntry> listFiles(QStringList *a, QStringList *b) override {
                return inner.listFiles(a, b);
            }
            StationFileState check(const QString &rel) override { return inner.check(rel); }
            std::optional<QString> folderProblem(const QString &rel) override {
                return inner.folderProblem(rel);
            }
            void forgetFolders() override { inner.forgetFolders(); }
            void deleteFile(const QString &rel) override { inner.deleteFile(rel); }
            bool removeFolderIfEmpty(const QString &rel, QString *refused) override {
                return inner.removeFolderIfEmpty(rel, refused);
            }
            SFTPStationFiles &inner;
            SSHTarget to;
        };
        SFTPStationFiles real(target());
        Redirect redirect(real);
        CancelFlag noStop;
        const CopySummary failed =
            collectOverSSH("Studio", redirect, "Cam", archive, rules(), noStop, {}, nullptr);
        EXPECT_TRUE(failed.failure.has_value());
    }
    EXPECT_EQ(listFolders(), QStringList());

    // Stopped before rsync could start.
    CancelFlag stop;
    pauseAt(SSHPauses::Pause::beforeTransfer, QString(), [&] { stop.cancel(); });
    EXPECT_TRUE(collect(rules(), &stop).cancelled);
    EXPECT_EQ(listFolders(), QStringList());
}

// 9. All SFTP tells of a station file is its size and its date to the second: a photo edited in place,
// its size kept and its date put back, looks just like the one backed up. Its bytes are compared with
// the backup's before it goes, whether it was copied in this run (edited between its copy and its
// deletion) or in an earlier one (edited since); it stays, the backup is set aside, and the next run
// copies the new bytes. A photo that did not change goes as before.
TEST_F(Identity, APhotoEditedInPlaceWithItsDatePutBackStaysAndIsCopiedAgain) {
    stationBytes("earlier/edited.jpg", "first bytes", 40);
    stationBytes("earlier/same.jpg", "same bytes", 40);
    ASSERT_EQ(collect(rules(std::nullopt)).copied, 2);
    stationBytes("earlier/edited.jpg", "newer bytes", 40);
    stationBytes("now/edited.jpg", "first bytes", 40);
    stationBytes("now/same.jpg", "same bytes", 40);
    pauseAt(SSHPauses::Pause::afterTransfer, QString(), [&] {
        ASSERT_EQ(TestFiles::readFile(inArchive("now/edited.jpg")), "first bytes");
        stationBytes("now/edited.jpg", "newer bytes", 40);
    });

    LogCapture log;
    const CopySummary summary = collect(rules());
    SSHPauses::setHook({});
    EXPECT_EQ(summary.failure, std::nullopt);
    EXPECT_EQ(summary.errors, 0) << log.lines().join('\n').toStdString();
    EXPECT_EQ(summary.copied, 2);
    EXPECT_EQ(summary.unchanged, 1) << "earlier/edited.jpg changed since its backup: not unchanged";
    EXPECT_EQ(summary.deleted, 2);
    EXPECT_TRUE(summary.text().contains(QStringLiteral("unchanged 1,"))) << summary.text().toStdString();
    const QStringList edited{"earlier/edited.jpg", "now/edited.jpg"};
    for (const QString &rel : edited) {
        EXPECT_EQ(TestFiles::readFile(onStation(rel)), "newer bytes") << rel.toStdString();
        EXPECT_FALSE(QFileInfo::exists(inArchive(rel))) << "set aside: " << rel.toStdString();
        EXPECT_TRUE(log.contains(LogLevel::info, "Studio: changed since copied, not deleted: " + rel +
                                                     " (its bytes are no longer its backup's; the next run "
                                                     "copies it again)"))
            << log.lines().join('\n').toStdString();
    }
    for (const QString rel : {"earlier/same.jpg", "now/same.jpg"}) {
        EXPECT_FALSE(QFileInfo::exists(onStation(rel))) << rel.toStdString();
        EXPECT_EQ(TestFiles::readFile(inArchive(rel)), "same bytes") << rel.toStdString();
    }
    const QString keptRoot = archive + QStringLiteral("/.kestrune-replaced");
    const QStringList kept = filesBelow(keptRoot);
    ASSERT_EQ(kept.size(), 2) << kept.join(' ').toStdString();
    for (const QString &rel : kept) {
        EXPECT_EQ(TestFiles::readFile(keptRoot + '/' + rel), "first bytes") << rel.toStdString();
        EXPECT_TRUE(rel.endsWith("/Cam/earlier/edited.jpg") || rel.endsWith("/Cam/now/edited.jpg"))
            << rel.toStdString();
        EXPECT_TRUE(log.contains(LogLevel::info, " is kept in " + keptRoot + '/' + rel));
    }

    // The next run copies the new bytes, compares them and deletes the photos; the earlier bytes stay kept.
    const CopySummary next = collect(rules());
    EXPECT_EQ(next.errors, 0);
    EXPECT_EQ(next.copied, 2);
    EXPECT_EQ(next.deleted, 2);
    for (const QString &rel : edited) {
        EXPECT_FALSE(QFileInfo::exists(onStation(rel))) << rel.toStdString();
        EXPECT_EQ(TestFiles::readFile(inArchive(rel)), "newer bytes") << rel.toStdString();
    }
    EXPECT_EQ(filesBelow(keptRoot), kept);
}

// 10. rsync's comparison by content ends partly done (exit 23) when it cannot find or read a file of its
// list, and names that file neither way. Such a photo was never seen to hold its backup's bytes: it stays,
// with an error that says so, however much its size and date look like its backup's; the others of the
// batch, compared, go.
TEST_F(Identity, APhotoTheComparisonCouldNotReadStays) {
    stationBytes("cards/unread.jpg", "unread bytes", 40);
    stationBytes("cards/read.jpg", "read bytes", 40);
    ASSERT_EQ(collect(rules(std::nullopt)).copied, 2);
    const QString unread = onStation("cards/unread.jpg");
    const QString aside = server.dataFolder() + QStringLiteral("/unread-aside");
    // Out of rsync's reach from the listing to its own look before the deletion, which finds it back
    // under its name with its size and date.
    SSHPauses::setHook([&](SSHPauses::Pause at, const QString &rel) {
        if (at == SSHPauses::Pause::afterListing)
            moveAway(unread, aside);
        else if (at == SSHPauses::Pause::beforeDelete && rel == QStringLiteral("cards/unread.jpg"))
            moveAway(aside, unread);
    });

    LogCapture log;
    const CopySummary summary = collect(rules());
    SSHPauses::setHook({});
    EXPECT_EQ(summary.failure, std::nullopt);
    EXPECT_EQ(summary.deleted, 1) << log.lines().join('\n').toStdString();
    EXPECT_EQ(summary.errors, 1);
    EXPECT_EQ(TestFiles::readFile(unread), "unread bytes");
    EXPECT_FALSE(QFileInfo::exists(onStation("cards/read.jpg")));
    EXPECT_EQ(TestFiles::readFile(inArchive("cards/unread.jpg")), "unread bytes");
    EXPECT_TRUE(log.contains(
        LogLevel::error, "Studio: delete failed cards/unread.jpg: it could not be compared with its backup"))
        << log.lines().join('\n').toStdString();
}

// The comparison goes by the station's names byte for byte, as rsync prints them escaped: names with
// a backslash, a tab, a carriage return or letters beyond ASCII are compared and deleted like any.
TEST_F(Identity, PhotosWithNamesRsyncEscapesAreComparedAndDeleted) {
    const QStringList names{"back\\#101slash.jpg",  "tab\tin.jpg",  "return\rin.jpg",
                            "Été/Ünïcode 写真.jpg", "#comment.jpg", ";semi.jpg"};
    for (const QString &rel : names)
        stationBytes(rel, "bytes", 40);
    LogCapture log;
    const CopySummary summary = collect(rules());
    EXPECT_EQ(summary.errors, 0) << log.lines().join('\n').toStdString();
    EXPECT_EQ(summary.copied, names.size());
    EXPECT_EQ(summary.deleted, names.size());
    for (const QString &rel : names)
        EXPECT_FALSE(QFileInfo::exists(onStation(rel))) << rel.toStdString();
}

} // namespace
