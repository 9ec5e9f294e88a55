#pragma once

#include <QString>

#include <string>
#include <vector>

// Names that a Samba share makes up for names its clients could not take: a name with a character
// Windows refuses ("a:b.jpg", "what?.jpg"), a reserved device name ("CON.jpg"), a name ending in a dot.
// Samba's default ("mangled names = illegal", the hash2 scheme) shows such a file under an 8.3 name of
// exactly six characters, a "~", one character and at most three of its extension, all in upper case
// ("A4WTMA~A.JPG", "Q6CAI1~N"); the file's own name is only on the server. Nothing else reads so:
// "IMG~1.JPG", "photo~old.jpg" and every name with a lower-case letter are the server's own names.
// Only a real name of exactly that form ("ABCDEF~1.JPG") is taken for a made-up one.
namespace MadeUpShareNames {

// Whether one name (a single path component) has the form of a name the share made up.
bool isMadeUp(const std::string &name);
// Whether any component of the path below the source folder has that form.
bool inPath(const std::string &rel);

// Collects, for one run of one source, the paths that arrived under made-up names, and says them in one
// line: the first few named, the rest counted.
class Collector {
public:
    void add(const std::string &rel);
    // "<n> file(s) arrived under names the share made up …", or empty when none did.
    QString text() const;
    // For the files that were old enough to delete: why they stay on the share, and what makes them go.
    QString keptText() const;

    static constexpr size_t named = 5;

private:
    QString namedList() const;

    std::vector<std::string> first_;
    qint64 count_ = 0;
};

} // namespace MadeUpShareNames
