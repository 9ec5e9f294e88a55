/*
 * Checks the words of a receive request before they are used: station name, station folder,
 * destination folder and transfer options. Each check returns nothing when the value is
 * acceptable, or else the message that refuses it, and keeps no state between calls. The name and
 * path checks share hasControl; the transfer check also hands back the idle timeout it finds.
 */
#include "ReceiveTool/ReceiveChecks.h"

#include "Copy/ArchiveBookkeeping.h"

namespace {

// Taken as unsigned char, since bytes from 0x80 up, as in UTF-8 names, could otherwise be negative
// and count as below 0x20.
bool hasControl(const std::string &text) {
    for (const unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

bool plainFlags(const std::string &word) {
    if (word.size() < 2 || word[0] != '-' || word[1] == '-')
        return false;
    const std::string body = word.substr(1);
    // Splits at the first "e.": "-tre.iLsfx" gives the letters "tr" and the capabilities "iLsfx".
    // Without "e." the whole word must consist of the listed letters, so an "e" alone is refused.
    const std::size_t e = body.find("e.");
    const std::string letters = body.substr(0, e);
    const std::string capabilities = e == std::string::npos ? std::string() : body.substr(e + 2);
    for (const char c : letters)
        if (std::string("tIRrdv").find(c) == std::string::npos)
            return false;
    for (const char c : capabilities)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

} // namespace

std::optional<std::string> ReceiveChecks::stationNameProblem(const std::string &station) {
    // The leading dot rules out "." and ".." along with hidden names.
    if (station.empty() || station.find('/') != std::string::npos || station[0] == '.' || hasControl(station))
        return std::string("unusable station name");
    if (station.size() > kLongestStationName)
        return "the station name is longer than " + std::to_string(kLongestStationName) +
               " bytes — pair this station again under a shorter name";
    return std::nullopt;
}

std::optional<std::string> ReceiveChecks::stationFolderProblem(const std::string &root) {
    if (root.empty() || root[0] != '/')
        return std::string("the station folder must be a full path");
    // The added slash lets the last part be found like the others: "/a/.." becomes "/a/../".
    const std::string wrapped = root + '/';
    if (wrapped.find("/./") != std::string::npos || wrapped.find("/../") != std::string::npos)
        return std::string("the station folder can't contain . or ..");
    if (hasControl(root))
        return std::string("unusable station folder");
    return std::nullopt;
}

std::optional<std::string> ReceiveChecks::folderNameProblem(const std::string &folder) {
    // Stands for the station folder itself; it has to be accepted here, as the "/./" test below
    // would refuse it.
    if (folder == ".")
        return std::nullopt;
    if (folder.empty())
        return std::string("empty folder name");
    if (folder[0] == '/' || folder[0] == '-')
        return std::string("the folder must be a name below the station folder");
    if (hasControl(folder))
        return std::string("the folder name holds control characters");
    // Slashes at both ends let one search cover first, middle and last parts. "a/" becomes "/a//",
    // so a trailing slash is refused too.
    const std::string wrapped = '/' + folder + '/';
    if (wrapped.find("//") != std::string::npos || wrapped.find("/./") != std::string::npos ||
        wrapped.find("/../") != std::string::npos)
        return std::string("the folder must be a name below the station folder");
    if (ArchiveBookkeeping::holdsBookkeepingName(folder))
        return std::string("that folder is kept by the Backup Station");
    return std::nullopt;
}

std::optional<std::string> ReceiveChecks::transferWordsProblem(const std::vector<std::string> &words,
                                                               long &idleSeconds) {
    // Zero means that no timeout was given. An accepted value never starts with 0, so a nonzero
    // value below also shows that the option is repeated.
    idleSeconds = 0;
    int flagWords = 0;
    for (const std::string &word : words) {
        static const std::string timeout = "--timeout=";
        if (word.compare(0, timeout.size(), timeout) == 0) {
            const std::string seconds = word.substr(timeout.size());
            // At most five digits, so 1 to 99999, which std::stol can't overflow on.
            if (idleSeconds != 0 || seconds.empty() || seconds.size() > 5 || seconds[0] == '0' ||
                seconds.find_first_not_of("0123456789") != std::string::npos)
                return std::string("rsync option not allowed");
            idleSeconds = std::stol(seconds);
            continue;
        }
        // One to three flag words are accepted; the fourth is refused here, and none at all after
        // the loop.
        if (!plainFlags(word) || ++flagWords > 3)
            return std::string("rsync option not allowed");
    }
    if (flagWords == 0)
        return std::string("rsync option not allowed");
    return std::nullopt;
}
