/*
 * Turns one package order file into a QuorPackage, with flags that record which package, price and
 * output elements are open. End tags are tried in a fixed order: an open destination, the price
 * block, the shared canvas fields, and last the output, package and extras. Each closing output
 * copies the collector into the list of canvases and empties it, so one file can hold several.
 * State carries over between runs, so each document needs a new parser.
 */
#include "QuorCore/QuorPackageParser.h"

#include "QuorCore/QuorCanvasParser.h"
#include "QuorCore/QuorXmlValues.h"

QString QuorPackageParser::ParseError::errorDescription() const {
    if (kind == Kind::cannotOpen)
        return QStringLiteral("Could not open package XML");
    return QStringLiteral("XML parse failed: ") +
           (parserError.isEmpty() ? QStringLiteral("unknown") : parserError);
}

// Names that never become package extras; a quantity outside a price block is dropped this way.
const QSet<QString> &QuorPackageParser::packageHandledKeys() {
    static const QSet<QString> keys = {QStringLiteral("data"), QStringLiteral("package"),
                                       QStringLiteral("output"), QStringLiteral("price"),
                                       QStringLiteral("quantity")};
    return keys;
}

QuorResult<QuorPackage, QuorPackageParser::ParseError> QuorPackageParser::parse(const QUrl &contentsOf) {
    const std::optional<QByteArray> data = QuorCanvasParser::readLocalFile(contentsOf);
    if (!data)
        return ParseError{ParseError::Kind::cannotOpen, {}};
    return parse(*data, contentsOf);
}

QuorResult<QuorPackage, QuorPackageParser::ParseError> QuorPackageParser::parse(const QByteArray &data,
                                                                                const QUrl &sourceURL) {
    sourceURL_ = sourceURL;
    if (const std::optional<QString> failure = QuorXmlEventReader::run(data, *this))
        return ParseError{ParseError::Kind::parserFailed, *failure};
    // A package named by neither its data nor its package element takes the file name without
    // extension.
    return QuorPackage{
        sourceURL,         pkgName_.isEmpty() ? QuorCanvasParser::fallbackName(sourceURL) : pkgName_,
        pkgPlucode_,       prices_,
        flatPrice_,        packageExtras_,
        collectedCanvases_};
}

void QuorPackageParser::startElement(const QString &name, const QHash<QString, QString> &attributes) {
    canvas_.currentText.clear();
    if (name == QLatin1String("data")) {
        // Attributes of data overwrite, while those of package only fill gaps. With data name
        // "Gold" and package id "P1" the name is "Gold", whichever element comes first.
        if (const auto it = attributes.constFind(QStringLiteral("name")); it != attributes.cend())
            pkgName_ = *it;
        if (const auto it = attributes.constFind(QStringLiteral("plucode")); it != attributes.cend())
            pkgPlucode_ = *it;
    } else if (name == QLatin1String("package")) {
        inPackage_ = true;
        if (const auto it = attributes.constFind(QStringLiteral("id"));
            it != attributes.cend() && pkgName_.isEmpty())
            pkgName_ = *it;
        // An empty plucode counts as given and blocks this one, unlike an empty name.
        if (const auto it = attributes.constFind(QStringLiteral("plucode"));
            it != attributes.cend() && !pkgPlucode_)
            pkgPlucode_ = *it;
    } else if (name == QLatin1String("output")) {
        inOutput_ = true;
    } else if (name == QLatin1String("price")) {
        inPriceBlock_ = true;
        priceHadTiers_ = false;
    } else if (name == QLatin1String("quantity") && inPriceBlock_) {
        // A missing start, or one that gives no integer, makes the tier begin at 1.
        const auto start = attributes.constFind(QStringLiteral("start"));
        currentPriceStart_ =
            (start == attributes.cend() ? std::nullopt : QuorXmlValues::parseInteger(*start)).value_or(1);
    }
    canvas_.startElement(name, attributes);
}

void QuorPackageParser::characters(const QString &text) {
    canvas_.currentText += text;
}

void QuorPackageParser::endElement(const QString &name) {
    const QString text = canvas_.currentText.trimmed();
    if (canvas_.inDestination) {
        canvas_.endInDestination(name, text);
        return;
    }
    // Handled before the canvas fields and extras, so tiers and prices inside an output do not end
    // up among its extras.
    if (inPriceBlock_) {
        if (name == QLatin1String("quantity")) {
            // For <quantity start="10">4.50</quantity> this adds the tier 10 with the amount
            // "4.50", kept as text.
            prices_.append({currentPriceStart_, text});
            priceHadTiers_ = true;
            canvas_.currentText.clear();
            return;
        }
        if (name == QLatin1String("price")) {
            // Text counts as a flat price only in a block without tiers. <price>9.99</price> sets
            // "9.99", and a later block of that kind replaces it, while tiers of several blocks
            // add up.
            if (!priceHadTiers_ && !text.isEmpty())
                flatPrice_ = text;
            inPriceBlock_ = false;
            canvas_.currentText.clear();
            return;
        }
    }
    if (canvas_.endCanvasElement(name, text))
        return;
    if (name == QLatin1String("output")) {
        inOutput_ = false;
        // Unlike a canvas file, an unnamed output gets a fixed text and not the file name.
        const QString canvasName =
            canvas_.canvasName.isEmpty() ? QStringLiteral("(unnamed canvas)") : canvas_.canvasName;
        collectedCanvases_.append(canvas_.canvas(sourceURL_.value_or(QUrl()), canvasName));
        // Must follow the copy above. Without it the next output would keep this one's name and
        // url, which are only taken while unset, and repeat its templates and destinations.
        canvas_.resetCanvas();
    } else if (name == QLatin1String("package")) {
        // Reached only when no destination or price block claimed the tag.
        inPackage_ = false;
    } else if (inOutput_) {
        // The set is tested inside the branch, so a handled name such as layout stops here and
        // does not fall through to the package extras.
        if (!QuorCanvasCollector::canvasHandledKeys().contains(name) && !text.isEmpty())
            canvas_.canvasExtras.append({name, text});
    } else if (inPackage_ && !packageHandledKeys().contains(name) && !text.isEmpty()) {
        packageExtras_.append({name, text});
    }
}
