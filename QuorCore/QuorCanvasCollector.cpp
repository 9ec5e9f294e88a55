/*
 * Builds one canvas out of the element events a reader passes on. A start tag opens a template or
 * destination and clears its pending fields, the end tags inside fill those fields, and the
 * closing tag turns them into a list entry. While inDestination is set the reader has to send end
 * tags to endInDestination, and otherwise to endCanvasElement, whose false result leaves the
 * element to the reader. canvas() copies what has been gathered, and resetCanvas() empties it
 * before another output element is read.
 */
#include "QuorCore/QuorCanvasCollector.h"

#include "QuorCore/QuorXmlValues.h"

const QSet<QString> &QuorCanvasCollector::knownDestKeys() {
    static const QSet<QString> keys = {QStringLiteral("queue"),     QStringLiteral("model"),
                                       QStringLiteral("papersize"), QStringLiteral("gravity"),
                                       QStringLiteral("copies"),    QStringLiteral("filepath")};
    return keys;
}

// Names the readers keep out of the canvas extras. A filepath outside a template is refused by
// endCanvasElement, so this set is what stops it from turning into an extra.
const QSet<QString> &QuorCanvasCollector::canvasHandledKeys() {
    static const QSet<QString> keys = {QStringLiteral("output"),      QStringLiteral("template"),
                                       QStringLiteral("destination"), QStringLiteral("layout"),
                                       QStringLiteral("whattoprint"), QStringLiteral("photoEffect"),
                                       QStringLiteral("filepath")};
    return keys;
}

void QuorCanvasCollector::startElement(const QString &name, const QHash<QString, QString> &attributes) {
    if (name == QLatin1String("output")) {
        const auto outputName = attributes.constFind(QStringLiteral("name"));
        // The first name and the first url win. A name the reader has already set is therefore
        // kept, and a url that is present but empty still blocks later ones.
        if (canvasName.isEmpty() && outputName != attributes.cend())
            canvasName = *outputName;
        const auto url = attributes.constFind(QStringLiteral("url"));
        if (!canvasURLAttr && url != attributes.cend())
            canvasURLAttr = *url;
    } else if (name == QLatin1String("template")) {
        inTemplate = true;
        currentTemplateRole = attributes.value(QStringLiteral("id"));
        currentTemplateFilepath.clear();
    } else if (name == QLatin1String("destination")) {
        inDestination = true;
        const auto type = attributes.constFind(QStringLiteral("type"));
        // A missing or unknown type leaves the kind empty here, and the end tag then settles on
        // filepath.
        currentDestKind =
            type == attributes.cend() ? std::nullopt : QuorCanvasDestination::kindFromText(*type);
        // Every pending value is dropped, or a destination without a queue would inherit the queue
        // of the one before it.
        currentDestQueue.reset();
        currentDestModel.reset();
        currentDestPaper.reset();
        currentDestGravity.reset();
        currentDestCopies.reset();
        currentDestFilepath.reset();
        currentDestExtras.clear();
    }
}

void QuorCanvasCollector::endInDestination(const QString &name, const QString &text) {
    if (name == QLatin1String("queue")) {
        currentDestQueue = text;
    } else if (name == QLatin1String("model")) {
        currentDestModel = text;
    } else if (name == QLatin1String("papersize")) {
        currentDestPaper = text;
    } else if (name == QLatin1String("gravity")) {
        currentDestGravity = text;
    } else if (name == QLatin1String("copies")) {
        currentDestCopies = QuorXmlValues::parseInteger(text);
    } else if (name == QLatin1String("filepath")) {
        // When the destination stands inside an open template, the path belongs to the template
        // and not to the destination.
        if (inTemplate)
            currentTemplateFilepath = text;
        else
            currentDestFilepath = text;
    } else if (name == QLatin1String("destination")) {
        // The entry is added even if no child element was seen; its optional fields then stay
        // empty.
        destinations.append({QUuid::createUuid(),
                             currentDestKind.value_or(QuorCanvasDestination::Kind::filepath),
                             currentDestQueue, currentDestModel, currentDestPaper, currentDestGravity,
                             currentDestCopies, currentDestFilepath, currentDestExtras});
        inDestination = false;
        currentDestKind.reset();
    } else if (!knownDestKeys().contains(name) && !text.isEmpty()) {
        currentDestExtras.append({name, text});
    }
    // Keeps a child's text out of its parent. For <x><y>5</y></x> only y becomes an extra, because
    // x ends with no text left.
    currentText.clear();
}

// True means the name was dealt with, even if nothing was stored, so the reader must not go on to
// treat it as an extra.
bool QuorCanvasCollector::endCanvasElement(const QString &name, const QString &text) {
    if (name == QLatin1String("filepath") && inTemplate) {
        currentTemplateFilepath = text;
    } else if (name == QLatin1String("template")) {
        // A template with a role is kept even without a path, one with only a path gets a
        // placeholder role, and one with neither is dropped.
        if (!currentTemplateRole.isEmpty())
            templates.append({QUuid::createUuid(), currentTemplateRole, currentTemplateFilepath});
        else if (!currentTemplateFilepath.isEmpty())
            templates.append({QUuid::createUuid(), QStringLiteral("(unnamed)"), currentTemplateFilepath});
        inTemplate = false;
    } else if (name == QLatin1String("whattoprint")) {
        whatToPrint = text;
    } else if (name == QLatin1String("photoEffect")) {
        photoEffect = text;
    } else {
        return false;
    }
    return true;
}

QuorCanvas QuorCanvasCollector::canvas(const QUrl &id, const QString &name) const {
    return {id, name, canvasURLAttr, templates, whatToPrint, photoEffect, destinations, canvasExtras};
}

// Pending template and destination values are left alone, since their own start tags set them
// anew.
void QuorCanvasCollector::resetCanvas() {
    canvasName.clear();
    whatToPrint.clear();
    photoEffect.clear();
    canvasURLAttr.reset();
    templates.clear();
    destinations.clear();
    canvasExtras.clear();
}
