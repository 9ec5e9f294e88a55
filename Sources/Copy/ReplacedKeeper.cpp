/*
 * Moves an archive file out of the way by a rename and can move it back. setAside looks at what
 * stands under the name, has reserve make or reuse the run folder, creates the matching subfolders
 * there and renames the file into them; the Kept it fills in is what putBack and pathOf work from.
 * The methods are const but share runRel_ and made_, which lock_ guards. A file must be put back
 * before removeEmptyFolders for its folder to go.
 */
#include "Copy/ReplacedKeeper.h"

#include "Copy/ArchiveBookkeeping.h"
#include "Copy/BeneathRoot.h"
#include "Copy/CopyPaths.h"
#include "Copy/Fd.h"

#include <QFile>
#include <QTimeZone>

#include <cerrno>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// "a.jpg", then "a (2).jpg", "a (3).jpg" …: the same path kept twice in one run keeps both.
std::string candidateName(const std::string &name, int attempt) {
    if (attempt == 1)
        return name;
    const size_t dot = name.rfind('.');
    // A dot at the very start opens a hidden name, not an extension: ".nomedia" becomes ".nomedia
    // (2)". Only the last dot counts, so "a.tar.gz" becomes "a.tar (2).gz".
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    return stem + " (" + std::to_string(attempt) + ")" + extension;
}

} // namespace

ReplacedKeeper::ReplacedKeeper(int destinationRootFd, std::string destinationRoot, std::string archiveName,
                               const QDateTime &runTime)
    : destinationRootFd_(destinationRootFd), destinationRoot_(std::move(destinationRoot)),
      archiveName_(std::move(archiveName)), runTime_(runTime) {}

QString ReplacedKeeper::runFolderName(const QDateTime &runTime, const QString &archiveName) {
    // A run started at 14:30:05 in a zone two hours ahead of UTC gets "123005" as its time.
    return runTime.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd_HHmmss")) +
           QLatin1Char('_') + archiveName + QStringLiteral("_backup");
}

std::optional<CopyError> ReplacedKeeper::reserve(std::string &keptArchiveRel) const {
    // Held for the whole call: of two copies that arrive together, the second waits and then finds
    // runRel_ set, instead of making another run folder for the same source.
    std::lock_guard guard(lock_);
    if (runRel_) {
        keptArchiveRel = CopyPaths::joined(*runRel_, archiveName_);
        return std::nullopt;
    }
    const std::string keptRoot = ArchiveBookkeeping::keptFolderName;
    const auto failure = [&](int error, const QString &why) {
        CopyError copyError = CopyError::posix(error, true);
        copyError.description =
            QStringLiteral("cannot keep the archive's earlier file in %1: %2")
                .arg(CopyPaths::shown(CopyPaths::joined(destinationRoot_, keptRoot)), why);
        return copyError;
    };
    Fd keptDir;
    std::vector<std::string> made;
    std::string failedAt;
    const int error = BeneathRoot::openFolderCreating(destinationRootFd_, keptRoot, keptDir, made, failedAt);
    // Recorded before the error is looked at, so that folders reported as made are remembered for
    // removal even when the call failed further down.
    made_.insert(made_.end(), made.begin(), made.end());
    if (error != 0)
        return failure(error, CopyPaths::errnoText(error));
    const std::string base =
        QFile::encodeName(runFolderName(runTime_, QFile::decodeName(QByteArray::fromStdString(archiveName_))))
            .toStdString();
    // Bounded: a run has a few sources.
    constexpr int attempts = 100;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        const std::string name = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        // Making the folder is itself the test whether the name is free. mkdirat fails with EEXIST
        // on a taken name, so two keepers can never both get the same folder; the loser goes on to
        // "-2", then "-3", up to "-100".
        if (::mkdirat(keptDir.get(), name.c_str(), 0777) == 0) {
            runRel_ = CopyPaths::joined(keptRoot, name);
            made_.push_back(*runRel_);
            keptArchiveRel = CopyPaths::joined(*runRel_, archiveName_);
            return std::nullopt;
        }
        // Another name would not help against any other error, such as a full or read-only disk.
        if (errno != EEXIST)
            return failure(errno, CopyPaths::errnoText(errno));
    }
    return failure(EEXIST, QStringLiteral("every name is taken"));
}

void ReplacedKeeper::removeEmptyFolders() const {
    std::lock_guard guard(lock_);
    // Deepest first; a folder that holds anything stays (only an empty folder can be removed).
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
        Fd parent(BeneathRoot::open(destinationRootFd_, CopyPaths::parentRel(*it), O_RDONLY | O_DIRECTORY));
        if (parent.valid())
            ::unlinkat(parent.get(), CopyPaths::baseOf(*it).c_str(), AT_REMOVEDIR);
    }
    // Both are forgotten even where a folder stayed because it holds files. A later reserve then
    // starts afresh, and takes a numbered name if the old run folder still stands.
    made_.clear();
    runRel_.reset();
}

std::string ReplacedKeeper::pathOf(const Kept &kept) const {
    return CopyPaths::joined(destinationRoot_, kept.rel);
}

std::optional<CopyError> ReplacedKeeper::setAside(int dirFd, const std::string &folderRel, const char *name,
                                                  std::optional<Kept> &kept) const {
    struct stat st {};
    // With nothing there, `kept` is left as the caller passed it: an empty one that comes back
    // without an error means that nothing was moved.
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? std::nullopt : std::optional<CopyError>(CopyError::posix(errno, true));
    if (!S_ISREG(st.st_mode)) {
        CopyError error = CopyError::posix(S_ISLNK(st.st_mode) ? ELOOP : EEXIST, true);
        error.description =
            S_ISLNK(st.st_mode)
                ? QStringLiteral("a symbolic link stands at its name in the archive, not followed")
                : QStringLiteral("something other than a file stands at its name in the archive");
        return error;
    }
    std::string keptArchive;
    // Reached only once a regular file is known to stand there, so setAside makes no kept folders
    // when there is nothing to move. Must be called without lock_, which reserve takes itself and
    // which is not recursive.
    if (auto error = reserve(keptArchive))
        return error;
    const std::string folder = CopyPaths::joined(keptArchive, folderRel);
    Fd keptDir;
    std::vector<std::string> made;
    std::string failedAt;
    const int madeError =
        BeneathRoot::openFolderCreating(destinationRootFd_, folder, keptDir, made, failedAt);
    {
        // Taken just for the list: creating the subfolders and renaming run outside the lock, so
        // copies do not wait for each other there.
        std::lock_guard guard(lock_);
        made_.insert(made_.end(), made.begin(), made.end());
    }
    if (const int error = madeError) {
        CopyError copyError = CopyError::posix(error, true);
        copyError.description = QStringLiteral("cannot keep the archive's earlier file in %1: %2")
                                    .arg(CopyPaths::shown(CopyPaths::joined(destinationRoot_, failedAt)),
                                         CopyPaths::errnoText(error));
        return copyError;
    }
    // Bounded: a run keeps one path a few times at most.
    constexpr int attempts = 100;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        const std::string keptName = candidateName(name, attempt);
        // The rename refuses a taken name rather than replacing it, so a file kept earlier is not
        // lost: when "a.jpg" is there already, EEXIST leads to "a (2).jpg".
        const int error = BeneathRoot::moveNoReplace(dirFd, name, keptDir.get(), keptName.c_str());
        if (error == 0) {
            // The size comes from the look at the file before the move.
            kept = Kept{CopyPaths::joined(folder, keptName), keptName, qint64(st.st_size)};
            return std::nullopt;
        }
        // The file went away between the look and the rename; this counts as nothing having been
        // there, and `kept` stays untouched.
        if (error == ENOENT)
            return std::nullopt;
        if (error != EEXIST) {
            CopyError copyError = CopyError::posix(error, true);
            copyError.description = QStringLiteral("cannot move the archive's earlier file aside into %1: %2")
                                        .arg(CopyPaths::shown(CopyPaths::joined(destinationRoot_, folder)),
                                             CopyPaths::errnoText(error));
            return copyError;
        }
    }
    CopyError full = CopyError::posix(EEXIST, true);
    full.description =
        QStringLiteral("cannot move the archive's earlier file aside into %1: every name is taken")
            .arg(CopyPaths::shown(CopyPaths::joined(destinationRoot_, folder)));
    return full;
}

// Opens the kept file's folder again from the destination root, so no descriptor has to stay open
// between the two moves. If something stands under `name` by now, the rename refuses, the file
// remains in the kept folder and the result is false.
bool ReplacedKeeper::putBack(int dirFd, const char *name, const Kept &kept) const {
    Fd keptDir(BeneathRoot::open(destinationRootFd_, CopyPaths::parentRel(kept.rel), O_RDONLY | O_DIRECTORY));
    return keptDir.valid() && BeneathRoot::moveNoReplace(keptDir.get(), kept.name.c_str(), dirFd, name) == 0;
}
