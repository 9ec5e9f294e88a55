/*
 * Builds a QuorTemplate from the events of an XML reader. A start tag takes over attributes and,
 * for a layer, resets the per-layer state; characters() gathers text; an end tag stores that text
 * as a value, and the end of a layer turns the gathered state into one entry of layers_. size_ and
 * layers_ fill up over the whole document and are not cleared between parses, so each document
 * needs its own parser object. Values that cannot be read fall back to defaults instead of failing
 * the parse.
 */
#include "QuorCore/QuorTemplateParser.h"

#include "Platform/RegularFiles.h"
#include "QuorCore/QuorXmlValues.h"

#include <QRegularExpression>

using QuorXmlValues::parseBoolean;
using QuorXmlValues::parseDecimal;

namespace {

// The size and rectangle texts: spaces and braces dropped, split at commas, empty pieces dropped.
std::optional<QList<double>> decimals(const QString &text, qsizetype count) {
    // "{{0, 0}, {612, 792}}" becomes "0,0,612,792" and gives four values. The nesting of the
    // braces is not checked, and "612,,792" counts as two pieces. Only plain spaces are removed;
    // other whitespace stays in the piece that parseDecimal gets.
    QString cleaned = text;
    cleaned.remove(QLatin1Char(' ')).remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    const QStringList pieces = cleaned.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (pieces.size() != count)
        return std::nullopt;
    QList<double> values;
    for (const QString &piece : pieces) {
        const std::optional<double> value = parseDecimal(piece);
        if (!value)
            return std::nullopt;
        values << *value;
    }
    return values;
}

// Takes ASCII hex digits in either case, so "3C" gives 3 * 16 + 12 = 60. Digits of other scripts
// are refused.
std::optional<int> hexPair(QStringView pair) {
    int value = 0;
    for (const QChar ch : pair) {
        const char16_t u = ch.unicode();
        int digit;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

QString QuorTemplateParser::QuorParseError::errorDescription() const {
    if (kind == Kind::cannotOpen)
        return QStringLiteral("Could not open XML file");
    return QStringLiteral("XML parse failed: ") +
           (parserError.isEmpty() ? QStringLiteral("unknown") : parserError);
}

std::optional<QSizeF> QuorTemplateParser::parseSize(const QString &text) {
    const auto values = decimals(text, 2);
    if (!values)
        return std::nullopt;
    return QSizeF((*values)[0], (*values)[1]);
}

std::optional<QRectF> QuorTemplateParser::parseRect(const QString &text) {
    const auto values = decimals(text, 4);
    if (!values)
        return std::nullopt;
    // The order in the text is x, y, width, height.
    return QRectF((*values)[0], (*values)[1], (*values)[2], (*values)[3]);
}

std::optional<QuorColor> QuorTemplateParser::parseColor(const QString &text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Any number of these characters is stripped from both ends, so the leading '#' is optional.
    const auto trimmed = [](QChar ch) {
        return ch == QLatin1Char('#') || ch == QLatin1Char(' ') || ch == QLatin1Char('\t') ||
               ch == QLatin1Char('\n') || ch == QLatin1Char('\r');
    };
    while (begin < end && trimmed(text[begin]))
        ++begin;
    while (end > begin && trimmed(text[end - 1]))
        --end;
    const QStringView digits = QStringView(text).mid(begin, end - begin);
    // Six digits are red, green and blue; eight add alpha at the end. Both lengths are even, so
    // the loop below always hands hexPair two characters.
    if (digits.size() != 6 && digits.size() != 8)
        return std::nullopt;
    QList<double> components;
    for (qsizetype i = 0; i < digits.size(); i += 2) {
        const std::optional<int> value = hexPair(digits.mid(i, 2));
        if (!value)
            return std::nullopt;
        // Each byte is scaled to 0 to 1: "#FF8000" gives 1, about 0.502 and 0, and the missing
        // alpha becomes 1.
        components << *value / 255.0;
    }
    if (components.size() == 3)
        components << 1.0;
    return QuorColor(QuorColor::srgbSpace, components);
}

QuorResult<QuorTemplate, QuorTemplateParser::QuorParseError> QuorTemplateParser::parse(const QString &path) {
    const std::optional<QByteArray> document =
        RegularFiles::readAll(path, QuorXmlEventReader::maximumDocumentBytes);
    // Whatever the reason the bytes could not be read, the caller sees cannotOpen; parserFailed is
    // kept for content that was read.
    if (!document)
        return QuorParseError{QuorParseError::Kind::cannotOpen, {}};
    return parse(*document);
}

QuorResult<QuorTemplate, QuorTemplateParser::QuorParseError>
QuorTemplateParser::parse(const QByteArray &document) {
    // The reader calls startElement, characters and endElement on this object while it runs. On
    // failure the layers gathered so far are not returned.
    if (const std::optional<QString> failure = QuorXmlEventReader::run(document, *this))
        return QuorParseError{QuorParseError::Kind::parserFailed, *failure};
    return QuorTemplate{size_, layers_};
}

void QuorTemplateParser::startElement(const QString &name, const QHash<QString, QString> &attributes) {
    // Each start tag begins with empty text, so the whitespace between tags does not get into the
    // next value.
    currentText_.clear();
    // Keeps an absent attribute apart from an empty one.
    const auto attribute = [&](const char *key) -> std::optional<QString> {
        const auto it = attributes.constFind(QLatin1String(key));
        if (it == attributes.cend())
            return std::nullopt;
        return *it;
    };
    if (name == QLatin1String("layout")) {
        if (const auto text = attribute("size")) {
            // A size that cannot be read leaves size_ as it was.
            if (const auto size = parseSize(*text))
                size_ = *size;
        }
    } else if (name == QLatin1String("layer")) {
        // Every per-layer value is reset here. A field left out would carry its value from one
        // layer into the next, so a new field needs its reset in this block too.
        currentLayerType_ = attribute("type");
        const auto frameText = attribute("frame");
        // A missing or unreadable frame gives an empty rectangle at the origin; the layer itself
        // is kept.
        currentLayerFrame_ = (frameText ? parseRect(*frameText) : std::nullopt).value_or(QRectF(0, 0, 0, 0));
        const auto zindexText = attribute("zindex");
        currentLayerZindex_ =
            (zindexText ? QuorXmlValues::parseInteger(*zindexText) : std::nullopt).value_or(0);
        currentFilepath_.reset();
        currentKey_.reset();
        currentString_.reset();
        currentFontName_.reset();
        // Zero stands for "no size given"; completeLayer replaces it.
        currentFontSize_ = 0;
        currentColor_.reset();
        currentGravity_ = QuorGravity::fill;
        currentHasMovableFrame_ = currentHasReplaceableContent_ = false;
        currentHideExtension_ = currentHideImageNumber_ = false;
        currentExcludeFromPrintToFile_ = currentExcludeFromPrintToPrinter_ = false;
        currentAutorotate_ = false;
        currentTextAlignment_.reset();
        currentPrefixString_.reset();
        currentRotation_ = 0;
        currentTextOpacity_ = 1.0;
        currentShadow_.reset();
        currentBorder_.reset();
        currentBackground_.reset();
    } else if (name == QLatin1String("font")) {
        if (const auto text = attribute("size")) {
            if (const auto value = parseDecimal(*text))
                currentFontSize_ = *value;
        }
    } else if (name == QLatin1String("shadow")) {
        // The attributes arrive with the start tag, but the enabled flag is the element's text.
        // They wait in the pending fields until endElement joins the two; border and background
        // work the same way.
        const auto blur = attribute("blur");
        pendingShadowBlur_ = (blur ? parseDecimal(*blur) : std::nullopt).value_or(0);
        const auto color = attribute("color");
        pendingShadowColor_ = color ? parseColor(*color) : std::nullopt;
        const auto offset = attribute("offset");
        pendingShadowOffset_ = (offset ? parseSize(*offset) : std::nullopt).value_or(QSizeF(0, 0));
    } else if (name == QLatin1String("border")) {
        // An absent clipsContent is read as "no".
        pendingBorderClipsContent_ = parseBoolean(attribute("clipsContent").value_or(QStringLiteral("no")));
        const auto color = attribute("color");
        pendingBorderColor_ = color ? parseColor(*color) : std::nullopt;
        const auto width = attribute("width");
        pendingBorderWidth_ = (width ? parseDecimal(*width) : std::nullopt).value_or(0);
    } else if (name == QLatin1String("background")) {
        const auto color = attribute("color");
        pendingBackgroundColor_ = color ? parseColor(*color) : std::nullopt;
    }
}

void QuorTemplateParser::characters(const QString &text) {
    // Appending makes one value out of text that arrives in several calls.
    currentText_ += text;
}

void QuorTemplateParser::endElement(const QString &name) {
    // Every stored value loses the whitespace at its ends, string and prefixString included.
    const QString text = currentText_.trimmed();
    // Elements are matched by name alone, whatever encloses them, and a repeated one replaces the
    // earlier value. An unreadable colour clears even a good one before it, so the layer falls
    // back to black.
    if (name == QLatin1String("filepath"))
        currentFilepath_ = text;
    else if (name == QLatin1String("key"))
        currentKey_ = text;
    else if (name == QLatin1String("string"))
        currentString_ = text;
    else if (name == QLatin1String("font"))
        currentFontName_ = text;
    else if (name == QLatin1String("textAlignment"))
        currentTextAlignment_ = text;
    else if (name == QLatin1String("prefixString"))
        currentPrefixString_ = text;
    else if (name == QLatin1String("color"))
        currentColor_ = parseColor(text);
    else if (name == QLatin1String("gravity"))
        currentGravity_ = quorGravityFromXmlValue(text);
    else if (name == QLatin1String("hasMovableFrame"))
        currentHasMovableFrame_ = parseBoolean(text);
    else if (name == QLatin1String("hasReplaceableContent"))
        currentHasReplaceableContent_ = parseBoolean(text);
    else if (name == QLatin1String("hideExtension"))
        currentHideExtension_ = parseBoolean(text);
    else if (name == QLatin1String("hideImageNumber"))
        currentHideImageNumber_ = parseBoolean(text);
    else if (name == QLatin1String("excludeFromPrintToFile"))
        currentExcludeFromPrintToFile_ = parseBoolean(text);
    else if (name == QLatin1String("excludeFromPrintToPrinter"))
        currentExcludeFromPrintToPrinter_ = parseBoolean(text);
    else if (name == QLatin1String("autorotate"))
        currentAutorotate_ = parseBoolean(text);
    else if (name == QLatin1String("rotation"))
        currentRotation_ = parseDecimal(text).value_or(0);
    else if (name == QLatin1String("textOpacity"))
        currentTextOpacity_ = parseDecimal(text).value_or(1.0);
    else if (name == QLatin1String("shadow"))
        currentShadow_ =
            QuorShadowAttrs{parseBoolean(text), pendingShadowBlur_,
                            pendingShadowColor_.value_or(QuorColor::black()), pendingShadowOffset_};
    else if (name == QLatin1String("border"))
        currentBorder_ =
            QuorBorderAttrs{parseBoolean(text), pendingBorderClipsContent_,
                            pendingBorderColor_.value_or(QuorColor::black()), pendingBorderWidth_};
    else if (name == QLatin1String("background"))
        currentBackground_ =
            QuorBackgroundAttrs{parseBoolean(text), pendingBackgroundColor_.value_or(QuorColor::white())};
    else if (name == QLatin1String("layer"))
        completeLayer();
}

// Adds nothing for a layer whose type is missing or is none of the five below; the rest of the
// document is still read.
void QuorTemplateParser::completeLayer() {
    if (!currentLayerType_)
        return;
    const QString &type = *currentLayerType_;
    const QRectF frame = currentLayerFrame_;
    const qint64 zindex = currentLayerZindex_;
    const QString fontName = currentFontName_.value_or(QStringLiteral("Helvetica"));
    // An absent, unreadable, zero or negative size all end up as 16.
    const double fontSize = currentFontSize_ > 0 ? currentFontSize_ : 16;
    const QuorColor color = currentColor_.value_or(QuorColor::black());
    const QString alignment = currentTextAlignment_.value_or(QStringLiteral("left"));
    if (type == QLatin1String("graphic")) {
        // The values are matched to the fields by position, so their order must follow the struct
        // in QuorTemplate.h. Two neighbouring flags or strings swapped here would still compile.
        layers_.append({QuorGraphicLayer{frame, zindex, currentFilepath_.value_or(QString()), currentGravity_,
                                         currentHasMovableFrame_, currentHasReplaceableContent_}});
    } else if (type == QLatin1String("image")) {
        layers_.append({QuorImageLayer{frame, zindex, currentKey_.value_or(QString()),
                                       currentFilepath_.value_or(QString())}});
    } else if (type == QLatin1String("node")) {
        // A node takes filepath before key, the reverse of the image layer above.
        layers_.append({QuorNodeLayer{frame, zindex, currentFilepath_.value_or(QString()),
                                      currentKey_.value_or(QString())}});
    } else if (type == QLatin1String("textbox")) {
        layers_.append({QuorTextboxLayer{
            frame, zindex, currentString_.value_or(QString()), fontName, fontSize, color, alignment,
            currentTextOpacity_, currentRotation_, currentAutorotate_, currentExcludeFromPrintToFile_,
            currentExcludeFromPrintToPrinter_, currentHasMovableFrame_, currentHasReplaceableContent_,
            currentShadow_, currentBorder_, currentBackground_}});
    } else if (type == QLatin1String("stamp")) {
        // The string element supplies stringFormat here, while a textbox takes it as the text
        // itself. A stamp has no movable or replaceable flags, so those two values are dropped
        // even when the file sets them.
        layers_.append({QuorStampLayer{
            frame, zindex, currentKey_.value_or(QString()), currentString_.value_or(QString()),
            currentPrefixString_.value_or(QString()), currentHideExtension_, currentHideImageNumber_,
            fontName, fontSize, color, alignment, currentTextOpacity_, currentRotation_, currentAutorotate_,
            currentExcludeFromPrintToFile_, currentExcludeFromPrintToPrinter_, currentShadow_, currentBorder_,
            currentBackground_}});
    }
}
