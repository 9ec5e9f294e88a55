/*
 * Turns the bytes of one canvas order file into a QuorCanvas by running the XML event reader with
 * this object as its handler. Start tags empty the text buffer, characters fill it, and end tags
 * offer the trimmed text first to the collector and then to the extras. The collected state is not
 * cleared between runs, so a second document needs a new parser.
 */
#include "QuorCore/QuorCanvasParser.h"

#include "Platform/RegularFiles.h"
#include "QuorCore/QuorTemplateFolders.h"

QString QuorCanvasParser::ParseError::errorDescription() const {
    if (kind == Kind::cannotOpen)
        return QStringLiteral("Could not open canvas XML");
    return QStringLiteral("XML parse failed: ") +
           (parserError.isEmpty() ? QStringLiteral("unknown") : parserError);
}

QString QuorCanvasParser::fallbackName(const QUrl &location) {
    return QuorTemplateFolders::baseName(location.isLocalFile() ? location.toLocalFile() : location.path());
}

std::optional<QByteArray> QuorCanvasParser::readLocalFile(const QUrl &location) {
    // A location that is not a local file gives nothing, which parse reports as cannotOpen just
    // like a failed read.
    if (!location.isLocalFile())
        return std::nullopt;
    return RegularFiles::readAll(location.toLocalFile(), QuorXmlEventReader::maximumDocumentBytes);
}

QuorResult<QuorCanvas, QuorCanvasParser::ParseError> QuorCanvasParser::parse(const QUrl &contentsOf) {
    const std::optional<QByteArray> data = readLocalFile(contentsOf);
    if (!data)
        return ParseError{ParseError::Kind::cannotOpen, {}};
    return parse(*data, contentsOf);
}

QuorResult<QuorCanvas, QuorCanvasParser::ParseError> QuorCanvasParser::parse(const QByteArray &data,
                                                                             const QUrl &sourceURL) {
    sourceURL_ = sourceURL;
    if (const std::optional<QString> failure = QuorXmlEventReader::run(data, *this))
        return ParseError{ParseError::Kind::parserFailed, *failure};
    // The file name stands in only when neither a data nor an output element gave a name.
    const QString name = canvas_.canvasName.isEmpty() ? fallbackName(sourceURL) : canvas_.canvasName;
    return canvas_.canvas(sourceURL, name);
}

void QuorCanvasParser::startElement(const QString &name, const QHash<QString, QString> &attributes) {
    canvas_.currentText.clear();
    if (name == QLatin1String("data")) {
        const auto dataName = attributes.constFind(QStringLiteral("name"));
        // This replaces any earlier name, whereas the name of an output is taken only while none
        // is set.
        if (dataName != attributes.cend())
            canvas_.canvasName = *dataName;
    } else if (name == QLatin1String("output")) {
        inOutput_ = true;
    }
    canvas_.startElement(name, attributes);
}

void QuorCanvasParser::characters(const QString &text) {
    // Appending joins text that arrives in several pieces.
    canvas_.currentText += text;
}

void QuorCanvasParser::endElement(const QString &name) {
    const QString text = canvas_.currentText.trimmed();
    // This comes first so that a whattoprint or filepath inside a destination is not taken for a
    // field of the canvas.
    if (canvas_.inDestination) {
        canvas_.endInDestination(name, text);
        return;
    }
    if (canvas_.endCanvasElement(name, text))
        return;
    if (name == QLatin1String("output")) {
        // Elements left over after the output has closed are ignored instead of becoming extras.
        inOutput_ = false;
    } else if (inOutput_ && !QuorCanvasCollector::canvasHandledKeys().contains(name) && !text.isEmpty()) {
        canvas_.canvasExtras.append({name, text});
    }
}
