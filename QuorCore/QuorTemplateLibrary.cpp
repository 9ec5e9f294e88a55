// Finding and loading templates by path, and the sample template (declared on QuorTemplate).
#include "QuorCore/QuorTemplate.h"

#include "QuorCore/AppBundle.h"
#include "QuorCore/QuorTemplateFolders.h"
#include "QuorCore/QuorTemplateParser.h"
#include "QuorLog/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Relative on purpose: loadSample looks for it under the shared root and then under the resource
// folder. The flat name below is tried only directly in the resource folder.
const QString sampleSharedPath =
    QStringLiteral("QUOR/Templates/Preview Templates/VESKO/sampleQuorTemplate.xml");
const QString sampleFlatName = QStringLiteral("sampleQuorTemplate.xml");

// Each read gets a new parser, because a parser collects layers in its members and would carry
// those of one file into the next. The reason for a failure is dropped here.
std::optional<QuorTemplate> read(const QString &path) {
    QuorTemplateParser parser;
    const auto result = parser.parse(path);
    if (!result)
        return std::nullopt;
    return result.value();
}

QString existsText(bool exists) {
    return exists ? QStringLiteral("true") : QStringLiteral("false");
}

void trace(const QString &message) {
    Log::shared().debug(QStringLiteral("quor"), message);
}

} // namespace

QuorTemplatePlaces QuorTemplatePlaces::standard() {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath() + QStringLiteral("/Documents");
    return {defaultSharedRoot, AppBundle::main().resourcePath, documents};
}

// The first two places need an existing entry, which may also be a folder. A path refused by
// appendInside just moves the search on to the next place.
std::optional<QString> QuorTemplate::resourceURL(const QString &relativePath,
                                                 const QuorTemplatePlaces &places) {
    if (const auto shared = QuorTemplateFolders::appendInside(places.sharedRoot, relativePath);
        shared && QFileInfo::exists(*shared))
        return shared;
    // An empty folder must be skipped and not joined: appendInside would turn "" and "x.xml" into
    // "/x.xml", a path at the file system's root.
    if (!places.resourceFolder.isEmpty()) {
        if (const auto bundled = QuorTemplateFolders::appendInside(places.resourceFolder, relativePath);
            bundled && QFileInfo::exists(*bundled))
            return bundled;
    }
    return QuorTemplateFolders::appendInside(places.documentsFolder, relativePath);
}

std::optional<QuorTemplate> QuorTemplate::load(const QString &path) {
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    return read(path);
}

// The first file that exists decides the result. If the shared sample is there but cannot be
// parsed, the answer is nothing, and the bundled copies are not tried.
std::optional<QuorTemplate> QuorTemplate::loadSample(const QuorTemplatePlaces &places) {
    const QString shared = QDir::cleanPath(places.sharedRoot) + QLatin1Char('/') + sampleSharedPath;
    if (QFileInfo::exists(shared)) {
        trace(QStringLiteral("sample: using shared path ") + shared);
        return read(shared);
    }
    trace(QStringLiteral("sample: shared path missing (") + shared + QLatin1Char(')'));
    if (places.resourceFolder.isEmpty()) {
        trace(QStringLiteral("sample: Bundle.main.resourceURL is nil"));
        return std::nullopt;
    }
    const QString resources = QDir::cleanPath(places.resourceFolder);
    const QString bundled = resources + QLatin1Char('/') + sampleSharedPath;
    const bool bundledExists = QFileInfo::exists(bundled);
    trace(QStringLiteral("sample: checking bundled ") + bundled + QStringLiteral(" exists=") +
          existsText(bundledExists));
    if (bundledExists)
        return read(bundled);
    const QString flat = resources + QLatin1Char('/') + sampleFlatName;
    const bool flatExists = QFileInfo::exists(flat);
    trace(QStringLiteral("sample: trying flat fallback ") + flat + QStringLiteral(" exists=") +
          existsText(flatExists));
    if (flatExists)
        return read(flat);
    // This listing only helps to explain the failure in the log and does not change the result. It
    // gives the full count but at most 20 names.
    if (const std::optional<QStringList> entries = QuorTemplateFolders::sortedEntries(resources)) {
        trace(QStringLiteral("sample: bundle root has %1 entries: ").arg(entries->size()) +
              entries->mid(0, 20).join(QStringLiteral(", ")));
    }
    return std::nullopt;
}

// The static is set on the first call, and a failure is kept as well: a sample file that appears
// later is not seen until the process restarts.
const std::optional<QuorTemplate> &QuorTemplate::sample() {
    static const std::optional<QuorTemplate> sample = loadSample();
    return sample;
}
