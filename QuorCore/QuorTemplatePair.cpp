/*
 * Reads an orientation from the last word of a file name and uses it to find a matching file in
 * the same folder. counterpart() runs the given file and each XML entry of its folder through
 * nameAndOrientation(), so both sides are split by the same rules, and then compares the base
 * names without regard to case.
 */
#include "QuorCore/QuorTemplatePair.h"

#include "QuorCore/QuorTemplateFolders.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Line breaks are kept apart from blanks so that trimming a file name removes spaces and tabs but
// leaves a line break in place.
bool isLineBreak(QChar ch) {
    const char16_t u = ch.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isBlank(QChar ch) {
    return ch.isSpace() && !isLineBreak(ch);
}

} // namespace

const QSet<QString> &QuorTemplatePair::landscapeSuffixes() {
    static const QSet<QString> suffixes = {QStringLiteral("ls"), QStringLiteral("l"),
                                           QStringLiteral("landscape"), QStringLiteral("lns")};
    return suffixes;
}

const QSet<QString> &QuorTemplatePair::portraitSuffixes() {
    static const QSet<QString> suffixes = {QStringLiteral("prt"), QStringLiteral("p"),
                                           QStringLiteral("portrait")};
    return suffixes;
}

// "Wedding_ls" splits at 7 into "Wedding" and "ls", giving landscape. "My Page" ends in no known
// suffix, so it stays whole and neutral. The suffix is compared in lower case.
QuorTemplatePair::NameAndOrientation QuorTemplatePair::nameAndOrientation(const QString &path) {
    const QString name = QuorTemplateFolders::baseName(path);
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && isBlank(name[begin]))
        ++begin;
    while (end > begin && isBlank(name[end - 1]))
        --end;
    const QString trimmed = name.mid(begin, end - begin);
    qsizetype separator = trimmed.size() - 1;
    // The scan runs from the end, so only the last underscore or whitespace counts: "Day_1 P"
    // gives "Day_1" and portrait.
    while (separator >= 0 && trimmed[separator] != QLatin1Char('_') && !trimmed[separator].isSpace())
        --separator;
    if (separator < 0)
        return {name, QuorTemplateOrientation::neutral};
    const QString suffix = trimmed.mid(separator + 1).toLower();
    if (landscapeSuffixes().contains(suffix))
        return {trimmed.left(separator), QuorTemplateOrientation::landscape};
    if (portraitSuffixes().contains(suffix))
        return {trimmed.left(separator), QuorTemplateOrientation::portrait};
    // Neutral results return the name untrimmed, unlike the two matches above.
    return {name, QuorTemplateOrientation::neutral};
}

std::optional<QString> QuorTemplatePair::counterpart(const QString &templatePath,
                                                     QuorTemplateOrientation orientation) {
    const QFileInfo file(templatePath);
    const NameAndOrientation own = nameAndOrientation(templatePath);
    if (own.orientation == orientation)
        return std::nullopt;
    const QString folder = file.absolutePath();
    const std::optional<QStringList> entries = QuorTemplateFolders::sortedEntries(folder);
    if (!entries)
        return std::nullopt;
    // Made absolute and cleaned like the candidate paths below, so that plain text comparison can
    // recognise the file itself.
    const QString ownPath = QDir::cleanPath(file.absoluteFilePath());
    const QString ownBase = own.baseName.toLower();
    std::optional<QString> wanted;
    std::optional<QString> neutral;
    for (const QString &entry : *entries) {
        if (QuorTemplateFolders::extension(entry).toLower() != QLatin1String("xml"))
            continue;
        const NameAndOrientation candidate = nameAndOrientation(entry);
        if (candidate.baseName.toLower() != ownBase)
            continue;
        const QString path = QDir::cleanPath(folder + QLatin1Char('/') + entry);
        // The first hit of each kind is kept. The given file is not skipped in this loop, so it
        // may end up as the neutral candidate.
        if (!wanted && candidate.orientation == orientation)
            wanted = path;
        if (!neutral && candidate.orientation == QuorTemplateOrientation::neutral)
            neutral = path;
    }
    const std::optional<QString> chosen = wanted ? wanted : neutral;
    // For "Wedding.xml" with only "Wedding_ls.xml" beside it, asking for portrait leaves
    // "Wedding.xml" itself as the neutral choice; this test turns that into nothing.
    if (!chosen || *chosen == ownPath)
        return std::nullopt;
    return chosen;
}
