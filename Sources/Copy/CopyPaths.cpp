/*
 * Handles paths as raw bytes, so names that do not decode as text stay intact, and makes QStrings
 * only for messages. Apart from realPathOr, the path functions are pure string work and never ask
 * the disk. The containment test compares prefixes as they stand, so both paths need the same
 * normal form first, from realPathOr or lexicalPath; a trailing slash or a ".." would mislead it.
 */
#include "Copy/CopyPaths.h"

#include "Copy/CopyEngine.h"
#include "QuorLog/LogEscape.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool endsWith(const char *name, size_t length, const char *suffix) {
    const size_t suffixLength = std::strlen(suffix);
    // The length is tested first, since a name shorter than the suffix would put the start of the
    // comparison before the buffer.
    return length >= suffixLength && std::memcmp(name + length - suffixLength, suffix, suffixLength) == 0;
}

} // namespace

QString CopyPaths::shown(const std::string &bytes) {
    return LogEscape::escaped(QFile::decodeName(QByteArray::fromStdString(bytes)));
}

QString CopyPaths::errnoText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

QString CopyPaths::errnoTextFor(int code, ErrorAt at) {
    QString text = errnoText(code);
    if (code != EIO && code != EINVAL)
        return text;
    switch (at) {
    case ErrorAt::sourceFile:
        text += code == EIO
                    ? QStringLiteral(" — the source could not give the file’s bytes (a failing card or "
                                     "disk, or a share whose server did not deliver them)")
                    : QStringLiteral(" — the source refused to give the file (a share’s server refuses a "
                                     "name or a request it cannot serve)");
        return text +
               QStringLiteral("; nothing of it is archived, and it stays where it is for the next run");
    case ErrorAt::sourceFolder:
        text += code == EIO
                    ? QStringLiteral(" — the source could not list the folder (a failing card or disk, "
                                     "or a share whose server did not answer)")
                    : QStringLiteral(" — the source refused to list the folder (a share’s server "
                                     "refuses a name or a request it cannot serve)");
        return text + QStringLiteral("; what it holds is not archived this run, and stays where it is");
    case ErrorAt::archive:
        text += code == EIO ? QStringLiteral(" — the archive disk failed to write the copy")
                            : QStringLiteral(" — the archive disk refused the copy");
        return text + QStringLiteral("; the photo is not archived, and it stays where it is");
    }
    return text;
}

std::string CopyPaths::joined(const std::string &dir, const std::string &name) {
    if (dir.empty())
        return name;
    // Avoids a doubled slash: "/" and "a" give "/a". An empty dir adds no slash at all, so paths
    // relative to a root stay relative.
    if (dir.back() == '/')
        return dir + name;
    return dir + '/' + name;
}

std::string CopyPaths::parentOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // For "/a" the slash is at 0 and the substring would be empty, so the root is returned by
    // itself.
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string CopyPaths::parentRel(const std::string &rel) {
    const size_t slash = rel.find_last_of('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

// A trailing slash gives an empty name: "/a/" yields "".
std::string CopyPaths::baseOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Splits at slashes and keeps a stack of components: "/a/./b/../c//" pushes a and b, drops b at
// "..", pushes c, and gives "/a/c". The result is always absolute, so "a/b" becomes "/a/b" and an
// empty path becomes "/".
std::string CopyPaths::lexicalPath(const std::string &path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            // A ".." at the root has nothing to drop and is ignored, as in "/../a", which gives
            // "/a".
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string &part : parts)
        out += '/' + part;
    return out.empty() ? std::string("/") : out;
}

std::string CopyPaths::realPathOr(const std::string &path) {
    // With a null buffer realpath allocates the result, which must be freed here; it fails when a
    // component does not exist.
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return lexicalPath(path);
    std::string out(resolved);
    std::free(resolved);
    return out;
}

bool CopyPaths::within(const std::string &inner, const std::string &outer) {
    if (inner == outer || outer == "/")
        return true;
    // The slash after the prefix keeps siblings apart: "/photos2" begins with "/photos" but has
    // '2' at index 7. The size test keeps that index inside the string.
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
           inner[outer.size()] == '/';
}

bool CopyPaths::isSkippedName(const char *name) {
    const size_t length = std::strlen(name);
    return std::strcmp(name, ".DS_Store") == 0 || endsWith(name, length, CopyEngine::partialSuffix);
}
