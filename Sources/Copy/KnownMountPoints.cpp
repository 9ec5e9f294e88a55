/*
 * Works out whether a path lies in a folder where a disk should be mounted but is not. gather
 * reads fstab, the mount table, the accounts and the unit folders into Facts; missingAt turns
 * these into a list of known mount points and walks the path from the outermost folder inwards
 * until one is known but not mounted. mountHolding and isSystemDisk use the mount table to tell
 * which mount holds a path and whether it is the root file system. The parsing methods work on
 * text passed in, so the facts may also come from another computer.
 */
#include "Copy/KnownMountPoints.h"

#include "Copy/Fd.h"
#include "Copy/MountText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives the same empty string as an empty one, so callers treat
// absent facts as no entries.
std::string readFile(const std::string &path, std::size_t largest) {
    // O_NONBLOCK: a pipe under the name is read as empty, not waited on.
    Fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    return file.valid() ? MountText::readAll(file.get(), largest) : std::string();
}

// Runs of spaces and tabs count as one separator and produce no empty words, so fstab columns may
// be aligned freely.
std::vector<std::string> words(const std::string &line) {
    std::vector<std::string> out;
    std::string word;
    for (const char c : line) {
        if (c == ' ' || c == '\t') {
            if (!word.empty())
                out.push_back(std::move(word));
            // push_back moved the word away; clear() puts the string back into a known state
            // before it is filled again.
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        out.push_back(std::move(word));
    return out;
}

// The disk the first field of an fstab line names: the label or UUID it gives, or the device itself.
std::string diskNamedBy(const std::string &device) {
    // The key must stand at the very start, so "PARTLABEL=x" is not taken for "LABEL=". Quotes go
    // only as a matching pair: LABEL="Photos" gives Photos.
    for (const char *key : {"LABEL=", "UUID=", "PARTLABEL=", "PARTUUID="}) {
        const std::string prefix = key;
        if (device.compare(0, prefix.size(), prefix) == 0) {
            std::string value = device.substr(prefix.size());
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return value;
        }
    }
    for (const char *folder : {"/dev/disk/by-label/", "/dev/disk/by-uuid/"}) {
        const std::string prefix = folder;
        if (device.compare(0, prefix.size(), prefix) == 0)
            return device.substr(prefix.size());
    }
    // A plain device such as "/dev/sdb1" keeps its slashes, by which Missing::described tells it
    // from a label or UUID.
    return device;
}

// The colon must follow the name directly, so that "ann" does not match the line of "anna".
bool isAccount(const std::string &name, const std::string &accounts) {
    for (const std::string &line : MountText::split(accounts, '\n'))
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == ':')
            return true;
    return false;
}

// The removable-media folder a path lies in: "/run/media/<account>/<disk>", and under /media either an
// account's "/media/<account>/<disk>" or a disk mounted one level down, "/media/<disk>" (mounted there
// now, or named for no account).
std::optional<KnownMountPoints::Entry> removableMediaOf(const std::string &path,
                                                        const KnownMountPoints::Facts &facts,
                                                        const std::vector<std::string> &mounted) {
    for (const std::string top : {"/media/", "/run/media/"}) {
        if (path.compare(0, top.size(), top) != 0)
            continue;
        // For "/media/ann/Photos/x" this is the slash at index 10, first is "ann", and the entry
        // returned below is the folder "/media/ann/Photos" with the disk "Photos".
        const std::size_t account = path.find('/', top.size());
        const std::string first =
            path.substr(top.size(), account == std::string::npos ? account : account - top.size());
        if (first.empty())
            return std::nullopt;
        const std::string firstFolder = top + first;
        // Under /media the first folder is itself the disk's when something is mounted there or
        // when the accounts are known and it is none of them. With no accounts to go by, an
        // unmounted first folder is taken for an account's.
        const bool oneLevel =
            top == "/media/" && (std::find(mounted.cbegin(), mounted.cend(), firstFolder) != mounted.cend() ||
                                 (!facts.accounts.empty() && !isAccount(first, facts.accounts)));
        if (oneLevel)
            return KnownMountPoints::Entry{firstFolder, first};
        // An account's media folder alone, such as "/media/ann", names no disk.
        if (account == std::string::npos)
            return std::nullopt;
        const std::size_t end = path.find('/', account + 1);
        const std::string disk = path.substr(account + 1, end == std::string::npos ? end : end - account - 1);
        if (disk.empty())
            return std::nullopt;
        return KnownMountPoints::Entry{path.substr(0, account + 1 + disk.size()), disk};
    }
    return std::nullopt;
}

// The fields of a mountinfo line: "id parent major:minor root mountpoint options [tags…] - type source …".
std::optional<KnownMountPoints::Mount> mountOfLine(const std::string &line) {
    const std::vector<std::string> fields = MountText::split(line, ' ');
    // Fields 0 to 5 are fixed and a varying number of tags follows, so the "-" has to be searched
    // for. Without tags it is field 6, with the type in 7 and the source in 8; one tag moves these
    // up by one.
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-")
        ++separator;
    // A line without "-" leaves separator at or past the end and is rejected here, as is one that
    // ends before the source.
    if (fields.size() < 5 || separator + 2 >= fields.size() || fields[4].empty())
        return std::nullopt;
    // Mount lists the source before the type, the reverse of their order in the line.
    return KnownMountPoints::Mount{MountText::unescaped(fields[4]),
                                   MountText::unescaped(fields[separator + 2]),
                                   MountText::unescaped(fields[separator + 1]), fields[2]};
}

// Compares whole path components: "/mnt/ab" is not below "/mnt/a". The root needs its own case,
// because no second slash follows it.
bool atOrBelow(const std::string &path, const std::string &folder) {
    if (folder == "/")
        return !path.empty() && path[0] == '/';
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

} // namespace

std::string KnownMountPoints::Missing::described() const {
    if (!disk.empty() && disk.find('/') == std::string::npos)
        return "the disk \"" + disk + '"';
    return "the disk that belongs at " + mountPoint;
}

KnownMountPoints::Sources KnownMountPoints::Sources::system() {
    Sources sources;
    // A relative or empty value is ignored and the default path stays; the unit folders are not
    // affected.
    if (const char *fstab = std::getenv("KESTRUNE_FSTAB"); fstab && fstab[0] == '/')
        sources.fstabPath = fstab;
    return sources;
}

std::vector<KnownMountPoints::Entry> KnownMountPoints::fstabEntries(const std::string &text) {
    std::vector<Entry> entries;
    for (const std::string &line : MountText::split(text, '\n')) {
        const std::vector<std::string> fields = words(line);
        // words() returns no empty strings, so fields[0][0] exists once the size has been checked;
        // that test also drops blank lines.
        if (fields.size() < 3 || fields[0][0] == '#')
            continue;
        // Unescaping comes after the line is split, so that an escaped blank in a folder name
        // cannot break the field in two. Trailing slashes go because missingAt compares folders as
        // exact strings.
        std::string mountPoint = MountText::unescaped(fields[1]);
        while (mountPoint.size() > 1 && mountPoint.back() == '/')
            mountPoint.pop_back();
        // Entries mounted nowhere, with "none" in this field, fail the leading slash test.
        if (mountPoint.empty() || mountPoint[0] != '/' || mountPoint == "/" || fields[2] == "swap")
            continue;
        entries.push_back(Entry{mountPoint, MountText::unescaped(diskNamedBy(fields[0]))});
    }
    return entries;
}

std::vector<std::string> KnownMountPoints::mountedPoints(const std::string &mountInfo) {
    std::vector<std::string> points;
    for (const std::string &line : MountText::split(mountInfo, '\n')) {
        const std::vector<std::string> fields = MountText::split(line, ' ');
        if (fields.size() >= 5 && !fields[4].empty())
            points.push_back(MountText::unescaped(fields[4]));
    }
    return points;
}

std::string KnownMountPoints::unitName(const std::string &mountPoint) {
    std::string trimmed = mountPoint;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    while (!trimmed.empty() && trimmed.front() == '/')
        trimmed.erase(0, 1);
    if (trimmed.empty())
        return "-.mount";
    std::string name;
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        // Unsigned, so that a byte above 127 prints as two hex digits: 0xC3 becomes "\xc3" and not
        // a sign-extended value. A hyphen is not plain either and becomes "\x2d", which keeps "-"
        // free to stand for a slash: "/media/My Disk" gives "media-My\x20Disk.mount".
        const unsigned char c = static_cast<unsigned char>(trimmed[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == ':' || (c == '.' && i > 0);
        if (c == '/') {
            name += '-';
        } else if (plain) {
            name += char(c);
        } else {
            // Backslash, x and two digits, plus the terminating zero.
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", unsigned(c));
            name += code;
        }
    }
    return name + ".mount";
}

std::optional<std::string> KnownMountPoints::unitMountPoint(const std::string &unitFileName) {
    // No static object: a look at a disk that stopped answering may run on past the program's statics.
    constexpr std::string_view suffix = ".mount";
    if (unitFileName.size() <= suffix.size() ||
        unitFileName.compare(unitFileName.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    const std::string body = unitFileName.substr(0, unitFileName.size() - suffix.size());
    if (body == "-")
        return std::string("/");
    std::string path = "/";
    for (std::size_t i = 0; i < body.size(); ++i) {
        // Both digits must lie inside the body, or hex stays empty and the backslash is kept as an
        // ordinary character. The index choice in the next condition keeps the look at the
        // following character in bounds when the backslash is the last one.
        const std::string hex = i + 3 < body.size() ? body.substr(i + 2, 2) : std::string();
        if (body[i] == '\\' && body[i + 1 < body.size() ? i + 1 : i] == 'x' && hex.size() == 2 &&
            hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
            path += char(std::strtol(hex.c_str(), nullptr, 16));
            // Together with the loop's own step this passes the four characters of the escape, so
            // "media-My\x20Disk" becomes "/media/My Disk".
            i += 3;
        } else {
            path += body[i] == '-' ? '/' : body[i];
        }
    }
    return path;
}

std::vector<std::string> KnownMountPoints::foldersDownTo(const std::string &path) {
    std::vector<std::string> folders;
    // The search starts at index 1, so the leading slash yields no folder of its own. A doubled
    // slash is cut once: "/a//b" gives "/a" and "/a//b".
    std::size_t at = 0;
    // Bounded by the path's own length.
    while ((at = path.find('/', at + 1)) != std::string::npos)
        if (at > 0 && path[at - 1] != '/')
            folders.push_back(path.substr(0, at));
    // A path ending in a slash already had its last folder added by the loop, and "/" gives an
    // empty list.
    if (path.size() > 1 && path.back() != '/')
        folders.push_back(path);
    return folders;
}

std::optional<KnownMountPoints::Missing> KnownMountPoints::missingAt(const std::string &path,
                                                                     const Facts &facts) {
    std::vector<Entry> known = fstabEntries(facts.fstab);
    // Units carry no disk name. They are added after fstab's entries, so for a folder listed in
    // both the entry with the name is met first.
    for (const std::string &point : facts.unitMountPoints)
        if (point != "/")
            known.push_back(Entry{point, std::string()});
    const std::vector<std::string> mounted = mountedPoints(facts.mountInfo);
    // A removable-media folder inside a folder fstab or a unit mounts is that disk's own folder.
    if (const std::optional<Entry> media = removableMediaOf(path, facts, mounted)) {
        // For "/media/ann/Photos" the holder is "/media/ann"; if that is itself a known mount
        // point, the folder inside it is not added.
        const std::string holder = media->mountPoint.substr(0, media->mountPoint.rfind('/'));
        if (std::none_of(known.cbegin(), known.cend(),
                         [&](const Entry &e) { return e.mountPoint == holder; }))
            known.push_back(*media);
    }
    // Going from the outermost folder inwards matters: while an outer disk is away, a mount point
    // inside it cannot be judged. With "/mnt/a" and "/mnt/a/b" both known and just the first
    // mounted, the result is "/mnt/a/b".
    for (const std::string &folder : foldersDownTo(path)) {
        for (const Entry &entry : known) {
            if (entry.mountPoint != folder)
                continue;
            if (std::find(mounted.cbegin(), mounted.cend(), folder) == mounted.cend())
                return Missing{folder, entry.disk};
            // This folder is mounted, so further entries for it change nothing and the walk goes
            // one folder deeper.
            break;
        }
    }
    return std::nullopt;
}

KnownMountPoints::Facts KnownMountPoints::gather(const Sources &sources) {
    Facts facts;
    facts.fstab = readFile(sources.fstabPath, kLargestFstab);
    facts.mountInfo = readFile("/proc/self/mountinfo", kLargestMountTable);
    facts.accounts = readFile("/etc/passwd", kLargestFstab);
    // A unit folder that cannot be opened adds nothing, and the remaining folders are still read.
    for (const std::string &folder : sources.unitFolders) {
        DIR *listing = ::opendir(folder.c_str());
        if (!listing)
            continue;
        // Bounded by the folder's entries.
        while (const dirent *entry = ::readdir(listing)) {
            const std::optional<std::string> point = unitMountPoint(entry->d_name);
            if (!point)
                continue;
            // A masked unit (a link to /dev/null) mounts nothing.
            char target[64] = {};
            // readlinkat writes no terminating zero, hence the length passed to the string. It
            // fails on a unit that is a regular file, which is therefore kept; a target cut off at
            // 63 bytes cannot equal "/dev/null".
            const ssize_t got = ::readlinkat(::dirfd(listing), entry->d_name, target, sizeof target - 1);
            if (got > 0 && std::string(target, std::size_t(got)) == "/dev/null")
                continue;
            facts.unitMountPoints.push_back(*point);
        }
        ::closedir(listing);
    }
    return facts;
}

std::optional<KnownMountPoints::Mount> KnownMountPoints::mountHolding(const std::string &path,
                                                                      const std::string &mountInfo) {
    std::optional<Mount> best;
    for (const std::string &line : MountText::split(mountInfo, '\n')) {
        const std::optional<Mount> mount = mountOfLine(line);
        // Two mount points of equal length that both hold the path are the same folder, so >= lets
        // the later line replace the earlier one.
        if (mount && atOrBelow(path, mount->mountPoint) &&
            (!best || mount->mountPoint.size() >= best->mountPoint.size()))
            best = mount;
    }
    return best;
}

bool KnownMountPoints::isSystemDisk(const Mount &mount, const std::string &mountInfo) {
    std::optional<Mount> root;
    // The loop does not stop at the first line for "/", so the last one counts, as in
    // mountHolding.
    for (const std::string &line : MountText::split(mountInfo, '\n'))
        if (const std::optional<Mount> candidate = mountOfLine(line);
            candidate && candidate->mountPoint == "/")
            root = candidate;
    return !root || mount.device == root->device;
}

std::string
KnownMountPoints::resolvedBy(const std::string &path,
                             const std::function<std::optional<std::string>(const std::string &)> &resolve) {
    if (path.empty() || path[0] != '/')
        return path;
    std::string there = path;
    // Without trailing slashes, each cut at the last slash below takes off one real component.
    while (there.size() > 1 && there.back() == '/')
        there.pop_back();
    std::string rest;
    // Bounded by the path's own components.
    for (;;) {
        if (const std::optional<std::string> resolved = resolve(there)) {
            if (resolved->empty() || (*resolved)[0] != '/')
                return path;
            // A resolved "/" is dropped before joining, since rest already starts with a slash and
            // "//b" would come out.
            return rest.empty() ? *resolved : (*resolved == "/" ? std::string() : *resolved) + rest;
        }
        if (there == "/")
            return path;
        const std::size_t slash = there.rfind('/');
        // If "/a/b/c" has just "/a" in place and that resolves to "/x", rest grows to "/c" and
        // then "/b/c", and the result is "/x/b/c".
        rest = there.substr(slash) + rest;
        there = slash == 0 ? std::string("/") : there.substr(0, slash);
    }
}

std::string KnownMountPoints::resolvedHere(const std::string &path) {
    return resolvedBy(path, [](const std::string &folder) -> std::optional<std::string> {
        // Given a null buffer, realpath allocates the result, which must be freed here. A failure
        // for whatever reason, not just a missing folder, sends resolvedBy on to the parent.
        char *resolved = ::realpath(folder.c_str(), nullptr);
        if (!resolved)
            return std::nullopt;
        std::string out = resolved;
        std::free(resolved);
        return out;
    });
}
