/*
 * Walks, stamps, hashes and deletes files beneath one root folder through open handles instead of
 * full paths. Each operation starts from the root's handle and opens one path component at a time,
 * refusing links, then acts on the last component relative to the handle reached. Deleting and
 * hashing take the stamp seen earlier and go ahead only while the file still matches it. The
 * object keeps just the root's handle open between calls; the others are closed before the call
 * that opened them returns.
 */
#include "RemoteStation/SendFolderTree.h"

#include "Copy/Sha256.h"

#include <QFile>
#include <QTimeZone>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Deeper folders than this are reported as unreadable instead of exhausting file handles.
constexpr int kDeepestFolder = 200;
const QByteArray kFinderFile = QByteArrayLiteral(".DS_Store");

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

SendFolderTree::Stamp stampOf(const struct stat &info) {
    return {ConfirmedFile::of(info)};
}

// Names as the file system holds them; a name that is not valid text cannot be named again later.
std::optional<QString> decodedName(const char *bytes) {
    // Decoding and encoding again must give the same bytes. If it does not, a later call that
    // encodes the name would ask for a different entry, or none.
    const QByteArray raw(bytes);
    const QString name = QFile::decodeName(raw);
    if (QFile::encodeName(name) != raw)
        return std::nullopt;
    return name;
}

// A handle of its own on the same folder: a duplicate would share the reading position.
int reopen(int fd) {
    return ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

QStringList readNames(int fd, int *error) {
    QStringList names;
    // fdopendir() takes over the handle it is given and closedir() closes it, so the reading runs
    // on a second handle and the caller's `fd` stays open and its own to close.
    const int copy = reopen(fd);
    if (copy < 0) {
        *error = errno;
        return names;
    }
    DIR *dir = ::fdopendir(copy);
    if (!dir) {
        *error = errno;
        ::close(copy);
        return names;
    }
    // readdir() returns null both at the end and on an error; only errno tells them apart. It is
    // cleared before each call, so that a value left by anything in the loop body is not taken for
    // a read error.
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names << QFile::decodeName(entry->d_name);
        errno = 0;
    }
    *error = errno;
    ::closedir(dir);
    return names;
}

} // namespace

QDateTime SendFolderTree::Stamp::modified() const {
    // Nanoseconds are cut down to whole milliseconds: 12 s and 345678901 ns give 12345. This is
    // for dates shown or compared at that precision; two different stamps can give the same value
    // here.
    return QDateTime::fromMSecsSinceEpoch(qint64(mtime.tv_sec) * 1000 + mtime.tv_nsec / 1000000,
                                          QTimeZone::utc());
}

SendFolderTree::SendFolderTree(const QString &path) : path_(path) {
    // Without O_NOFOLLOW, unlike the opens below the root, so the root's path may itself be a
    // link. On failure the object still exists, with rootFD_ at -1, and openFolder() then answers
    // EBADF.
    rootFD_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFD_ < 0)
        openError_ = systemText(errno);
}

SendFolderTree::~SendFolderTree() {
    if (rootFD_ >= 0)
        ::close(rootFD_);
}

bool SendFolderTree::isPlainRelativePath(const QString &rel) {
    if (rel.isEmpty() || rel.contains(QChar(0)))
        return false;
    // split() keeps empty parts, so a leading, trailing or doubled slash is refused: "/a", "a/"
    // and "a//b" each yield an empty part. Refusing ".." is what keeps a path from climbing out of
    // the root.
    for (const QString &part : rel.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

QString SendFolderTree::parentOf(const QString &rel) {
    const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : rel.left(slash);
}

int SendFolderTree::openFolder(const QString &rel, int *error) const {
    *error = 0;
    if (rootFD_ < 0) {
        *error = EBADF;
        return -1;
    }
    // Starts from a fresh handle, not rootFD_ itself, because the loop below closes each handle as
    // it moves on and the caller closes the one it receives.
    int fd = reopen(rootFD_);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    if (rel.isEmpty())
        return fd;
    if (!isPlainRelativePath(rel)) {
        ::close(fd);
        *error = EINVAL;
        return -1;
    }
    for (const QString &part : rel.split(QLatin1Char('/'))) {
        // O_NOFOLLOW guards only the last component of a path, so the path is opened one component
        // at a time; for "a/b/c" that makes three opens, each relative to the one before.
        const int next = ::openat(fd, QFile::encodeName(part).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved before close(), which may overwrite errno.
        const int saved = errno;
        ::close(fd);
        if (next < 0) {
            *error = saved;
            return -1;
        }
        fd = next;
    }
    return fd;
}

bool SendFolderTree::walk(const std::function<bool(const Item &)> &visit,
                          const std::function<void(const QString &, const QString &)> &unreadable) const {
    int error = 0;
    const int fd = openFolder(QString(), &error);
    if (fd < 0) {
        // A root that cannot be opened is reported like any other unreadable folder, and the walk
        // counts as finished: false is kept for a visitor that stopped it.
        unreadable(path_, systemText(error));
        return true;
    }
    const bool finished = walkFolder(fd, QString(), 1, visit, unreadable);
    ::close(fd);
    return finished;
}

bool SendFolderTree::walkFolder(
    int fd, const QString &prefix, int depth, const std::function<bool(const Item &)> &visit,
    const std::function<void(const QString &, const QString &)> &unreadable) const {
    const QString folderPath = prefix.isEmpty() ? path_ : path_ + QLatin1Char('/') + prefix;
    // The root is depth 1, so the root and 199 levels below it are read and the next level is
    // reported. Each level keeps its handle open while its children are walked, which is why depth
    // costs handles.
    if (depth > kDeepestFolder) {
        unreadable(folderPath, systemText(ELOOP));
        return true;
    }
    const int copy = reopen(fd);
    DIR *dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir) {
        const int saved = errno;
        if (copy >= 0)
            ::close(copy);
        unreadable(folderPath, systemText(saved));
        return true;
    }
    // The names are all read and the directory stream closed before the first visit. Only one
    // handle per level then stays open during the recursion, and entries the visitor removes do
    // not disturb a reading in progress.
    QList<QByteArray> names;
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names << QByteArray(entry->d_name);
        errno = 0;
    }
    const int readError = errno;
    ::closedir(dir);
    // What was read before the error is still visited, so a folder can be reported as unreadable
    // and have entries visited too.
    if (readError != 0)
        unreadable(folderPath, systemText(readError));

    for (const QByteArray &raw : names) {
        Item item;
        const auto name = decodedName(raw.constData());
        // A name that does not survive decoding gets its nearest text for display only; the entry
        // goes to the visitor as not readable, with an empty stamp, and is never entered if it is
        // a folder.
        item.name = name.value_or(QFile::decodeName(raw));
        item.rel = prefix.isEmpty() ? item.name : prefix + QLatin1Char('/') + item.name;
        item.path = path_ + QLatin1Char('/') + item.rel;
        struct stat info {};
        if (!name || ::fstatat(fd, raw.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            item.readable = false;
            if (!visit(item))
                return false;
            continue;
        }
        item.isSymbolicLink = S_ISLNK(info.st_mode);
        item.isRegularFile = S_ISREG(info.st_mode);
        item.stamp = stampOf(info);
        // The folder itself is visited before it is opened, so a visitor that returns false here
        // also keeps its contents from being read.
        if (!visit(item))
            return false;
        if (S_ISDIR(info.st_mode)) {
            // Opened by its raw bytes and again without following links: the entry may have been
            // swapped for a link since fstatat() looked at it.
            const int child = ::openat(fd, raw.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                unreadable(item.path, systemText(errno));
                continue;
            }
            const bool go = walkFolder(child, item.rel, depth + 1, visit, unreadable);
            ::close(child);
            if (!go)
                return false;
        }
    }
    // Unreadable folders do not change the result; false comes up through the levels only from the
    // visitor.
    return true;
}

std::optional<SendFolderTree::Stamp> SendFolderTree::stamp(const QString &rel) const {
    const QHash<QString, Stamp> found = stamps({rel});
    const auto at = found.constFind(rel);
    return at == found.constEnd() ? std::nullopt : std::optional(*at);
}

QHash<QString, SendFolderTree::Stamp> SendFolderTree::stamps(const QStringList &rels) const {
    QHash<QString, Stamp> found;
    found.reserve(rels.size());
    QString heldRel;
    int held = -1;
    for (const QString &rel : rels) {
        if (!isPlainRelativePath(rel))
            continue;
        const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
        const QString folderRel = slash < 0 ? QString() : rel.left(slash);
        // Consecutive files of one folder share a handle: "a/1", "a/2", "b/3" open "a" once and
        // "b" once, while "a/1", "b/3", "a/2" open "a" twice. After a failed open `held` is -1, so
        // the next file tries again even in the same folder.
        if (held < 0 || folderRel != heldRel) {
            if (held >= 0)
                ::close(held);
            int error = 0;
            held = openFolder(folderRel, &error);
            heldRel = folderRel;
            if (held < 0)
                continue;
        }
        struct stat info {};
        // For a file directly below the root `slash` is -1, and mid(0) is the whole name.
        if (::fstatat(held, QFile::encodeName(rel.mid(slash + 1)).constData(), &info, AT_SYMLINK_NOFOLLOW) ==
                0 &&
            S_ISREG(info.st_mode))
            found.insert(rel, stampOf(info));
    }
    if (held >= 0)
        ::close(held);
    return found;
}

bool SendFolderTree::removeFile(const QString &rel, const Stamp &expected, QString *error,
                                bool *changed) const {
    *changed = false;
    if (!isPlainRelativePath(rel)) {
        *error = systemText(EINVAL);
        return false;
    }
    const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
    int openError = 0;
    // ENOENT, ENOTDIR and ELOOP mean that a folder on the way is gone or has become something
    // else, so the file counts as changed; other errors, such as a lack of permission, do not.
    const int fd = openFolder(slash < 0 ? QString() : rel.left(slash), &openError);
    if (fd < 0) {
        *changed = openError == ENOENT || openError == ENOTDIR || openError == ELOOP;
        *error = systemText(openError);
        return false;
    }
    const QByteArray leaf = QFile::encodeName(rel.mid(slash + 1));
    struct stat info {};
    // Here `changed` is the whole answer and `error` is left untouched, so callers must look at
    // `changed` first. A file that has vanished counts as changed too.
    if (::fstatat(fd, leaf.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !expected.matches(info)) {
        ::close(fd);
        *changed = true;
        return false;
    }
    const bool removed = ::unlinkat(fd, leaf.constData(), 0) == 0;
    if (!removed)
        *error = systemText(errno);
    ::close(fd);
    return removed;
}

std::optional<QByteArray> SendFolderTree::contentHash(const QString &rel, const Stamp &expected) const {
    if (!isPlainRelativePath(rel))
        return std::nullopt;
    const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
    int openError = 0;
    const int folder = openFolder(slash < 0 ? QString() : rel.left(slash), &openError);
    if (folder < 0)
        return std::nullopt;
    // O_NONBLOCK keeps the open from hanging if the name now belongs to a pipe with no writer. The
    // stamp is then compared on the opened handle, so the file checked is the very file that is
    // read.
    const int fd = ::openat(folder, QFile::encodeName(rel.mid(slash + 1)).constData(),
                            O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    ::close(folder);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !expected.matches(info)) {
        ::close(fd);
        return std::nullopt;
    }
    Sha256 hash;
    // A file that grows or shrinks while it is read is not the one that was walked.
    const std::optional<Sha256::Digest> digest =
        hash.ofFile(fd, expected.size, [](int file, void *buffer, size_t count, off_t offset) {
            // pread() takes its position from the offset given and leaves the handle's own
            // position alone.
            return ::pread(file, buffer, count, offset);
        });
    // Written to while it was read: the bytes read may be part old, part new.
    struct stat after {};
    // Must come after the last byte is read and before the handle is closed. A digest is given out
    // only if this second look matches the same stamp as the first.
    const bool unchanged = ::fstat(fd, &after) == 0 && expected.matches(after);
    ::close(fd);
    if (!digest || !unchanged)
        return std::nullopt;
    return QByteArray::fromStdString(Sha256::hex(*digest));
}

std::optional<QStringList> SendFolderTree::names(const QString &folderRel) const {
    int error = 0;
    const int fd = openFolder(folderRel, &error);
    if (fd < 0)
        return std::nullopt;
    QStringList list = readNames(fd, &error);
    ::close(fd);
    if (error != 0)
        return std::nullopt;
    return list;
}

bool SendFolderTree::removeEmptyFolder(const QString &folderRel, QString *error) const {
    // An empty path is not a plain one, so this check also refuses the root.
    if (!isPlainRelativePath(folderRel)) {
        *error = systemText(EINVAL);
        return false;
    }
    int openError = 0;
    const int fd = openFolder(folderRel, &openError);
    if (fd < 0) {
        *error = systemText(openError);
        return false;
    }
    int listError = 0;
    const QStringList entries = readNames(fd, &listError);
    // Every entry is checked before anything is deleted, so a folder with other contents keeps its
    // ".DS_Store" as well.
    for (const QString &entry : entries) {
        if (entry != QLatin1String(".DS_Store")) {
            ::close(fd);
            *error = systemText(ENOTEMPTY);
            return false;
        }
    }
    // ENOENT is accepted because the aim, that the file be gone, is met.
    if (!entries.isEmpty() && ::unlinkat(fd, kFinderFile.constData(), 0) != 0 && errno != ENOENT) {
        *error = systemText(errno);
        ::close(fd);
        return false;
    }
    ::close(fd);
    const qsizetype slash = folderRel.lastIndexOf(QLatin1Char('/'));
    const int parent = openFolder(slash < 0 ? QString() : folderRel.left(slash), &openError);
    if (parent < 0) {
        *error = systemText(openError);
        return false;
    }
    // AT_REMOVEDIR removes only an empty folder, so anything added since the listing makes this
    // fail instead of being lost.
    const bool removed =
        ::unlinkat(parent, QFile::encodeName(folderRel.mid(slash + 1)).constData(), AT_REMOVEDIR) == 0;
    if (!removed)
        *error = systemText(errno);
    ::close(parent);
    return removed;
}
