/*
 * Recognises made-up names by their form alone and turns the paths found into messages for the
 * user. inPath cuts a path at its slashes and hands each component of a fitting length to
 * isMadeUp. A Collector counts every path it is given, without testing it again, but stores just
 * the first few; text and keptText each put their own wording in front of the same namedList.
 */
#include "Copy/MadeUpShareNames.h"

#include "Copy/CopyPaths.h"

#include <QStringList>

namespace {

// The characters of Samba's hash: what follows the first character and the "~".
bool isHashChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-' || c == '!' || c == '@' ||
           c == '#' || c == '$' || c == '%';
}

// The first character comes from the file's own name, upper-cased, "_" for one Windows refuses; the
// extension's likewise.
bool isNameChar(char c) {
    // Bytes of a multi-byte UTF-8 character are refused by either test: where char is signed they
    // are negative and fall under the first, where it is unsigned they fall under the second.
    if (c <= ' ' || c >= 0x7f || (c >= 'a' && c <= 'z'))
        return false;
    switch (c) {
    case '.':
    case '~':
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
        return false;
    default:
        return true;
    }
}

} // namespace

bool MadeUpShareNames::isMadeUp(const std::string &name) {
    // The length is tested first, so that the indexes 0, 6 and 7 exist. Six characters, the "~"
    // and one more make 8; a dot and one to three extension characters make 10 to 12, as in
    // "A4WTMA~A.JPG".
    if (name.size() < 8 || name.size() > 12 || name[6] != '~' || !isNameChar(name[0]) || !isHashChar(name[7]))
        return false;
    for (size_t i = 1; i < 6; ++i)
        if (!isHashChar(name[i]))
            return false;
    if (name.size() == 8)
        return true;
    // A dot with nothing after it is refused: "ABCDEF~1." has nine characters and is no made-up
    // name.
    if (name[8] != '.' || name.size() == 9)
        return false;
    for (size_t i = 9; i < name.size(); ++i)
        if (!isNameChar(name[i]))
            return false;
    return true;
}

bool MadeUpShareNames::inPath(const std::string &rel) {
    size_t start = 0;
    // With "<=" an empty path or one ending in a slash gives a last, empty component, which the
    // length test passes over; end + 1 then lies past the size and ends the loop.
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos)
            end = rel.size();
        // A made-up name is 8 to 12 characters long: most components are passed over by their length.
        const size_t length = end - start;
        if (length >= 8 && length <= 12 && isMadeUp(rel.substr(start, length)))
            return true;
        start = end + 1;
    }
    return false;
}

void MadeUpShareNames::Collector::add(const std::string &rel) {
    ++count_;
    if (first_.size() < named)
        first_.push_back(rel);
}

QString MadeUpShareNames::Collector::namedList() const {
    QStringList names;
    for (const std::string &rel : first_)
        names << CopyPaths::shown(rel);
    QString text = names.join(QStringLiteral(", "));
    // Seven paths give five names and " and 2 more". Only the literal goes through arg, so a "%1"
    // inside a file name stays as it is.
    if (count_ > qint64(first_.size()))
        text += QStringLiteral(" and %1 more").arg(count_ - qint64(first_.size()));
    return text;
}

QString MadeUpShareNames::Collector::text() const {
    if (count_ == 0)
        return QString();
    QString text = count_ == 1 ? QStringLiteral("1 file arrived under a name the share made up")
                               : QStringLiteral("%1 files arrived under names the share made up").arg(count_);
    text += QStringLiteral(" (the server shows names that Windows does not allow, such as “a:b.jpg” or "
                           "“CON.jpg”, under short names with a “~”); they are archived under those names, "
                           "and their own names are only on the server: ");
    return text + namedList();
}

QString MadeUpShareNames::Collector::keptText() const {
    if (count_ == 0)
        return QString();
    const QString allowed =
        QStringLiteral("Windows allows (no “:”, “?”, “*”, “\\”, “|”, “\"”, “<” or “>”, no "
                       "dot or space at the end, not “CON”, “NUL” and the like)");
    QString text;
    if (count_ == 1)
        text =
            QStringLiteral("1 file old enough to delete stays on the share, because the share made up its "
                           "name: its own name is only on the server, and deleting it there would lose that "
                           "name. To have it deleted after its backup, rename it on the server to a name ") +
            allowed + QStringLiteral("; the next run backs it up under that name: ");
    else
        text =
            QStringLiteral("%1 files old enough to delete stay on the share, because the share made up "
                           "their names: their own names are only on the server, and deleting them there "
                           "would lose those names. To have them deleted after their backup, rename them on "
                           "the server to names ")
                .arg(count_) +
            allowed + QStringLiteral("; the next run backs them up under those names: ");
    return text + namedList();
}
