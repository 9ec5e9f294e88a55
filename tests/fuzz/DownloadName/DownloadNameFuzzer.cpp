// The download-name cut over UTF-16 input (unpaired surrogates included), as a server's listing can
// hand it over: the input's bytes are the name's UTF-16 units, two by two.
#include "FuzzCheck.h"

#include "TrevantaKit/DownloadLocation.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <climits>

namespace {

// A folder that does not exist, so that every name in it is free and nothing is touched.
const QString kFolder = QStringLiteral("/nonexistent-kestrune-fuzz/Downloads");
constexpr qsizetype kPartBytes = 5;

bool fitsWithPart(const QString &fileName) {
    return QFile::encodeName(fileName).size() + kPartBytes <= NAME_MAX;
}

// A start of the name that ends between the two halves of a surrogate pair.
bool splitsAPair(const QString &start, const QString &name) {
    return !start.isEmpty() && start.back().isHighSurrogate() && start.size() < name.size() &&
           name.at(start.size()).isLowSurrogate();
}

// A shortened name is a start of the name, cut between characters, with the name's extension after
// it or not.
bool cutBetweenCharacters(const QString &fileName, const QString &name) {
    QStringList starts{fileName};
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0 && fileName.endsWith(name.mid(dot)))
        starts << fileName.chopped(name.size() - dot);
    for (const QString &start : starts) {
        if (name.startsWith(start) && !splitsAPair(start, name))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    QString name;
    for (size_t i = 0; i + 1 < size; i += 2)
        name += QChar(char16_t(data[i] | (data[i + 1] << 8)));
    const QString safe = TrevantaKit::DownloadLocation::safeName(name);
    FuzzCheck::require(!safe.isEmpty() && !safe.contains(QLatin1Char('/')) && !safe.contains(QChar(u'\0')),
                       "a safe name is one component");

    const QString path = TrevantaKit::DownloadLocation::uniqueURL(name, kFolder, {});
    const QFileInfo info(path);
    const QString fileName = info.fileName();
    FuzzCheck::require(info.path() == kFolder, "the download lies directly in its folder");
    FuzzCheck::require(!fileName.isEmpty() && fileName != QLatin1String(".") &&
                           fileName != QLatin1String(".."),
                       "the download has a name of its own");
    FuzzCheck::require(fitsWithPart(fileName),
                       "the name with \".part\" fits the file system, as it is encoded");
    if (fitsWithPart(safe) && safe != QLatin1String(".") && safe != QLatin1String(".."))
        FuzzCheck::require(fileName == safe, "a name that fits is kept as it is");
    else
        FuzzCheck::require(cutBetweenCharacters(fileName, safe), "the cut falls between characters");

    // Taken: the next name differs, and fits too.
    const QString second = TrevantaKit::DownloadLocation::uniqueURL(
        name, kFolder, {TrevantaKit::DownloadLocation::standardized(path)});
    FuzzCheck::require(second != path, "a reserved name is not given again");
    FuzzCheck::require(QFileInfo(second).path() == kFolder && fitsWithPart(QFileInfo(second).fileName()),
                       "the numbered name fits as well");
    return 0;
}
