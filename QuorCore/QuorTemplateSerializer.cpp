/*
 * Edits a template layout as plain text: each edit replaces or inserts a few characters, and the
 * rest of the document keeps its formatting. applyEdits reads the source, passes it through
 * applyEditsToText, writes the destination and logs what could not be placed. The values are
 * checked first, then the stages run in order: file paths, z-indexes, frames, text boxes, stamps.
 * Each stage with edits searches the text left by the one before and takes its map keys as
 * zero-based match positions. A hard error ends the run before anything is written, while an edit
 * with nowhere to go is listed as dropped and the others still apply.
 */
#include "QuorCore/QuorTemplateSerializer.h"

#include "Platform/RegularFiles.h"
#include "QuorCore/QuorXmlEventReader.h"
#include "QuorLog/Log.h"

#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale.h>

namespace QuorTemplateSerializer {

namespace {

// ICU's line anchors treat CR, LF, CRLF and the Unicode line breaks alike; "(*ANY)" asks the same of PCRE,
// and Unicode properties make \b see letters beyond ASCII as word characters, as ICU does.
QRegularExpression pattern(const QString &source) {
    return QRegularExpression(source, QRegularExpression::UseUnicodePropertiesOption);
}

// A layer element. A self-closing layer tag is a whole layer of its own: without the first branch
// it would run on to the next layer's closing tag and take that layer with it.
const QRegularExpression &layerPattern() {
    // Compiled on first use and then shared. The word boundary keeps longer names such as "layers"
    // out, and the lazy body stops at the first closing tag.
    static const QRegularExpression re =
        pattern(QStringLiteral(R"re(<layer\b(?:[^>]*/>|[^>]*>[\s\S]*?</layer>))re"));
    return re;
}
// Group 1 is the bare value between the quotes, which is what replaceAttributeValues overwrites.
// Match numbers count the layer tags that carry this attribute.
const QRegularExpression &zindexPattern() {
    static const QRegularExpression re = pattern(QStringLiteral(R"re(<layer\b[^>]*?\bzindex="([^"]*)")re"));
    return re;
}
// Same shape as the z-index pattern, with the frame value in group 1.
const QRegularExpression &framePattern() {
    static const QRegularExpression re = pattern(QStringLiteral(R"re(<layer\b[^>]*?\bframe="([^"]*)")re"));
    return re;
}
// Matches a tag without attributes and with plain text inside. An empty pair of tags matches too;
// a self-closing one does not.
const QRegularExpression &filepathPattern() {
    static const QRegularExpression re = pattern(QStringLiteral(R"re(<filepath>[^<]*</filepath>)re"));
    return re;
}
// The groups keep both tags, so a new font name replaces the text alone and the size attribute
// survives.
const QRegularExpression &fontElementPattern() {
    static const QRegularExpression re = pattern(QStringLiteral(R"re((<font\b[^>]*>)[^<]*(</font>))re"));
    return re;
}
// The groups hold everything around the size value, so the other attributes of the tag are put
// back unchanged.
const QRegularExpression &fontSizePattern() {
    static const QRegularExpression re = pattern(QStringLiteral(R"re((<font\b[^>]*\bsize=")[^"]*("))re"));
    return re;
}
// Group 1 is the attribute list, to which trySetFontSize adds a size when the tag has none.
const QRegularExpression &fontTagPattern() {
    static const QRegularExpression re = pattern(QStringLiteral(R"re(<font\b([^>]*)>)re"));
    return re;
}
// Finds a closing tag with nothing but blanks before it on its line; group 1 is that indentation.
// A layer written on a single line has no match, and so no place for a new child.
const QRegularExpression &layerEndLinePattern() {
    static const QRegularExpression re = pattern(QStringLiteral(R"re((*ANY)(?m)^([ \t]*)</layer>)re"));
    return re;
}
// The name goes into the pattern unescaped, so it must be a plain element name without regex
// characters. Tags with attributes do not match.
QRegularExpression textElementPattern(const QString &name) {
    return pattern(QLatin1Char('<') + name + QStringLiteral(">[^<]*</") + name + QLatin1Char('>'));
}
// Unlike textElementPattern this accepts attributes, which shadow, border and background use for
// their values.
QRegularExpression attributedElementPattern(const QString &name) {
    return pattern(QLatin1Char('<') + name + QStringLiteral(R"re(\b[^>]*>[^<]*</)re") + name +
                   QLatin1Char('>'));
}

// The content is inserted as it stands, so free text must go through escapedText first.
QString textElement(const QString &name, const QString &content) {
    return QLatin1Char('<') + name + QLatin1Char('>') + content + QStringLiteral("</") + name +
           QLatin1Char('>');
}

// The offsets in the matches belong to the text as it was searched. Callers that change that text
// work from the last match to the first, so that the earlier offsets stay valid.
QList<QRegularExpressionMatch> allMatches(const QRegularExpression &re, const QString &text) {
    QList<QRegularExpressionMatch> matches;
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext())
        matches << it.next();
    return matches;
}

// Rounds half away from zero; only called on values isWritableFrame accepted, but never lets a
// value outside the 64-bit range reach the conversion.
qint64 roundedInteger(double value) {
    const double rounded = std::round(value);
    // The negated comparison also catches NaN, which fails every ordering test and would otherwise
    // reach the cast.
    if (!(rounded > -9223372036854775808.0))
        return std::numeric_limits<qint64>::min();
    // The bound is 2 to the power of 63 because the largest 64-bit integer has no exact double.
    if (!(rounded < 9223372036854775808.0))
        return std::numeric_limits<qint64>::max();
    return qint64(rounded);
}

bool fitsInteger(double value) {
    if (!std::isfinite(value))
        return false;
    // Rounding comes before the range test because the rounded value is the one converted. The
    // lower bound is included, being exactly representable; the upper one is already one too
    // large.
    const double rounded = std::round(value);
    return rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0;
}

// Turns a negative width or height into a positive one covering the same area: x 10 with width -4
// becomes x 6 with width 4.
QRectF standardised(const QRectF &frame) {
    const double x = frame.width() < 0 ? frame.x() + frame.width() : frame.x();
    const double y = frame.height() < 0 ? frame.y() + frame.height() : frame.y();
    return QRectF(x, y, std::fabs(frame.width()), std::fabs(frame.height()));
}

QString yesNo(bool value) {
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// A null list means that the caller does not want to know what was dropped.
void note(QStringList *dropped, const QString &field) {
    if (dropped)
        *dropped << field;
}

// The insertions below return nothing when there is no place for the element.
std::optional<QString> tryAppendChild(const QString &layer, const QString &elementText) {
    // Only the first such line counts. Without one the caller gets nothing and reports the edit as
    // dropped.
    const QRegularExpressionMatch line = layerEndLinePattern().match(layer);
    if (!line.hasMatch())
        return std::nullopt;
    QString result = layer;
    // Inserts a whole new line ahead of the closing tag's line, four spaces deeper than it. With a
    // closing tag indented by 4 the child is indented by 8, and the closing line itself is not
    // touched.
    result.insert(line.capturedStart(0),
                  line.captured(1) + QStringLiteral("    ") + elementText + QLatin1Char('\n'));
    return result;
}

// The old element goes completely, attributes included, so elementText has to be a complete
// element and not just its content.
std::optional<QString> tryReplaceOrAppend(const QString &layer, const QString &name,
                                          const QString &elementText) {
    const QRegularExpressionMatch match = attributedElementPattern(name).match(layer);
    if (match.hasMatch()) {
        QString result = layer;
        return result.replace(match.capturedStart(0), match.capturedLength(0), elementText);
    }
    return tryAppendChild(layer, elementText);
}

// Rewrites the first text element NAME, or appends one when asked to and there is none.
std::optional<QString> trySetTextElement(const QString &layer, const QString &name, const QString &content,
                                         bool appendWhenMissing) {
    const QRegularExpressionMatch match = textElementPattern(name).match(layer);
    if (match.hasMatch()) {
        QString result = layer;
        // Replacing by position inserts the text literally; a regex replacement would treat a
        // backslash followed by a digit as a group reference.
        return result.replace(match.capturedStart(0), match.capturedLength(0), textElement(name, content));
    }
    if (!appendWhenMissing)
        return std::nullopt;
    return tryAppendChild(layer, textElement(name, content));
}

// Prefers to overwrite an existing size, otherwise adds the attribute to the first font tag. A
// layer without a font tag gives nothing, since no font element is created here.
std::optional<QString> trySetFontSize(const QString &layer, double size) {
    const QString number = numberText(size);
    const QRegularExpressionMatch sized = fontSizePattern().match(layer);
    QString result = layer;
    if (sized.hasMatch()) {
        return result.replace(sized.capturedStart(0), sized.capturedLength(0),
                              sized.captured(1) + number + sized.captured(2));
    }
    const QRegularExpressionMatch tag = fontTagPattern().match(layer);
    if (!tag.hasMatch())
        return std::nullopt;
    QString attributes = tag.captured(1);
    qsizetype begin = 0;
    qsizetype end = attributes.size();
    // Trims the blanks around the attribute list, so that the tag is rebuilt with single spaces
    // around it.
    const auto blank = [](QChar ch) { return ch == QLatin1Char(' ') || ch == QLatin1Char('\t'); };
    while (begin < end && blank(attributes[begin]))
        ++begin;
    while (end > begin && blank(attributes[end - 1]))
        --end;
    attributes = attributes.mid(begin, end - begin);
    // With size 12, a tag holding name="a" becomes font name="a" size="12", and a bare tag becomes
    // font size="12".
    const QString newTag = attributes.isEmpty()
                               ? QStringLiteral("<font size=\"") + number + QStringLiteral("\">")
                               : QStringLiteral("<font ") + attributes + QStringLiteral(" size=\"") + number +
                                     QStringLiteral("\">");
    return result.replace(tag.capturedStart(0), tag.capturedLength(0), newTag);
}

// Needs an existing font element with a closing tag; a missing one is reported as dropped and not
// added.
std::optional<QString> trySetFontName(const QString &layer, const QString &fontName) {
    const QRegularExpressionMatch match = fontElementPattern().match(layer);
    if (!match.hasMatch())
        return std::nullopt;
    QString result = layer;
    return result.replace(match.capturedStart(0), match.capturedLength(0),
                          match.captured(1) + escapedText(fontName) + match.captured(2));
}

// Applies one rule and keeps the layer as it was, naming the field, when the rule had nowhere to go.
void applyRule(QString &layer, const std::optional<QString> &result, const QString &field,
               QStringList *dropped) {
    if (result)
        layer = *result;
    else
        note(dropped, field);
}

// The text-box and stamp edits share their font, colour, alignment, rotation and attribute rules.
template <typename Edits> void applySharedEdits(const Edits &edits, QString &layer, QStringList *dropped) {
    // Each rule gets the layer as the previous one left it, so the edits add up. Appended elements
    // go directly before the closing line, so new ones end up in the order of these rules. The two
    // font rules cannot append.
    if (edits.fontName)
        applyRule(layer, trySetFontName(layer, *edits.fontName), QStringLiteral("fontName"), dropped);
    if (edits.fontSize)
        applyRule(layer, trySetFontSize(layer, *edits.fontSize), QStringLiteral("fontSize"), dropped);
    if (edits.color) {
        applyRule(layer, trySetTextElement(layer, QStringLiteral("color"), colorText(*edits.color), true),
                  QStringLiteral("color"), dropped);
    }
    if (edits.textAlignment) {
        applyRule(layer,
                  trySetTextElement(layer, QStringLiteral("textAlignment"), escapedText(*edits.textAlignment),
                                    true),
                  QStringLiteral("textAlignment"), dropped);
    }
    if (edits.rotation) {
        applyRule(layer,
                  trySetTextElement(layer, QStringLiteral("rotation"), numberText(*edits.rotation), true),
                  QStringLiteral("rotation"), dropped);
    }
    // Shadow, border and background are rebuilt whole from their attribute structs, because their
    // values sit in attributes as well as in the text.
    if (edits.shadow) {
        applyRule(layer, tryReplaceOrAppend(layer, QStringLiteral("shadow"), shadowElement(*edits.shadow)),
                  QStringLiteral("shadow"), dropped);
    }
    if (edits.border) {
        applyRule(layer, tryReplaceOrAppend(layer, QStringLiteral("border"), borderElement(*edits.border)),
                  QStringLiteral("border"), dropped);
    }
    if (edits.background) {
        applyRule(
            layer,
            tryReplaceOrAppend(layer, QStringLiteral("background"), backgroundElement(*edits.background)),
            QStringLiteral("background"), dropped);
    }
}

// Returns the name of the first colour that cannot be written, or nothing when all are fine. Edits
// that are not set are skipped.
template <typename Edits> std::optional<QString> invalidColorIn(const Edits &edits) {
    if (edits.color && !isWritableColor(*edits.color))
        return QStringLiteral("color");
    if (edits.shadow && !isWritableColor(edits.shadow->color))
        return QStringLiteral("shadow color");
    if (edits.border && !isWritableColor(edits.border->color))
        return QStringLiteral("border color");
    if (edits.background && !isWritableColor(edits.background->color))
        return QStringLiteral("background color");
    return std::nullopt;
}

// The text completes the sentence "Cannot write ..." in errorDescription, so it should start with
// the thing that was refused.
SerializerError invalidValue(const QString &what) {
    SerializerError error;
    error.kind = SerializerError::Kind::invalidValue;
    error.underlying = what;
    return error;
}

SerializerError patternSetupFailure() {
    SerializerError error;
    error.kind = SerializerError::Kind::regexInitFailed;
    return error;
}

SerializerError countMismatch(qint64 found, qint64 requested) {
    SerializerError error;
    error.kind = SerializerError::Kind::layerCountMismatch;
    error.found = found;
    error.requestedMaxIndex = requested;
    return error;
}

// Runs before any text changes, so one bad number refuses the whole set of edits. Only frames and
// colours are checked.
std::optional<SerializerError> validate(const QMap<qint64, QRectF> &frames,
                                        const QMap<qint64, TextboxEdits> &textboxEdits,
                                        const QMap<qint64, StampEdits> &stampEdits) {
    for (auto it = frames.cbegin(); it != frames.cend(); ++it) {
        if (!isWritableFrame(*it)) {
            return invalidValue(QStringLiteral("frame of layer %1: every value must be a finite number "
                                               "within the 64-bit integer range")
                                    .arg(it.key()));
        }
    }
    const QString colorMessage = QStringLiteral("%1 of layer %2: colour components must be finite numbers");
    for (auto it = textboxEdits.cbegin(); it != textboxEdits.cend(); ++it) {
        if (const auto field = invalidColorIn(*it))
            return invalidValue(colorMessage.arg(*field).arg(it.key()));
    }
    for (auto it = stampEdits.cbegin(); it != stampEdits.cend(); ++it) {
        if (const auto field = invalidColorIn(*it))
            return invalidValue(colorMessage.arg(*field).arg(it.key()));
    }
    return std::nullopt;
}

// Negative keys name no layer; they are listed as dropped.
template <typename Map>
void dropNegativeKeys(const Map &map, const QString &field, QList<DroppedEdit> *dropped) {
    // A QMap iterates in ascending key order, so the negative keys come first and the loop can
    // stop at the first key that is not negative.
    for (auto it = map.cbegin(); it != map.cend() && it.key() < 0; ++it) {
        if (dropped)
            dropped->append({it.key(), field, QStringLiteral("no layer has a negative index")});
    }
}

// The count test of one stage: only the largest key is compared with the number of matches.
template <typename Map>
std::optional<SerializerError> checkCount(const Map &map, const QList<QRegularExpressionMatch> &matches) {
    // The map must not be empty, since lastKey needs an entry; callers test that first. With 3
    // matches the keys 0 to 2 pass and key 3 fails. A map holding only negative keys passes even
    // without matches.
    if (map.lastKey() >= matches.size())
        return countMismatch(matches.size(), map.lastKey());
    return std::nullopt;
}

// z-index or frame stage: replaces the attribute value (group 1) of the keyed tags.
template <typename Map, typename Format>
std::optional<SerializerError> replaceAttributeValues(QString &text, const QRegularExpression &re,
                                                      const Map &map, Format format) {
    if (!re.isValid())
        return patternSetupFailure();
    const QList<QRegularExpressionMatch> matches = allMatches(re, text);
    if (const auto error = checkCount(map, matches))
        return error;
    // Back to front, because a new value may differ in length and would shift the offsets of later
    // matches. Negative keys are never looked up here.
    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
        const auto it = map.constFind(i);
        if (it != map.cend())
            text.replace(matches[i].capturedStart(1), matches[i].capturedLength(1), format(*it));
    }
    return std::nullopt;
}

// Text-box or stamp stage: each keyed layer is cut out, edited and spliced back when it changed.
template <typename Map, typename Apply>
std::optional<SerializerError> editLayers(QString &text, const Map &map, Apply apply,
                                          QList<DroppedEdit> *dropped) {
    if (!layerPattern().isValid())
        return patternSetupFailure();
    const QList<QRegularExpressionMatch> matches = allMatches(layerPattern(), text);
    if (const auto error = checkCount(map, matches))
        return error;
    // Collected locally and handed over at the end of the stage.
    QList<DroppedEdit> found;
    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
        const auto it = map.constFind(i);
        if (it == map.cend())
            continue;
        // This text was captured before the loop changed anything. It is still current, since
        // matches do not overlap and each layer is edited once.
        const QString layer = matches[i].captured(0);
        QStringList fields;
        const QString edited = apply(*it, layer, &fields);
        QList<DroppedEdit> layerDropped;
        for (const QString &field : fields)
            layerDropped.append(
                {i, field, QStringLiteral("the layer has no such element and no line to add one on")});
        // The loop runs from the last layer down, so prepending restores ascending layer order
        // while the fields of one layer keep the order of their rules.
        found = layerDropped + found;
        if (edited != layer)
            text.replace(matches[i].capturedStart(0), matches[i].capturedLength(0), edited);
    }
    if (dropped)
        *dropped << found;
    return std::nullopt;
}

// Created once and kept for the life of the process, for numberText to switch to.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

} // namespace

QString SerializerError::errorDescription() const {
    switch (kind) {
    case Kind::cannotReadSource:
        // The colon and the reason are added only when there is a reason.
        return QStringLiteral("Could not read source XML at ") + path +
               (underlying.isEmpty() ? QString() : QStringLiteral(": ") + underlying);
    case Kind::layerCountMismatch:
        return QStringLiteral("XML has %1 <layer> elements but edit references index %2")
            .arg(found)
            .arg(requestedMaxIndex);
    case Kind::writeFailed:
        return QStringLiteral("Failed to write ") + path + QStringLiteral(": ") + underlying;
    case Kind::regexInitFailed:
        return QStringLiteral("Internal: frame-attribute regex failed to compile");
    case Kind::invalidValue:
        return QStringLiteral("Cannot write ") + underlying;
    }
    return {};
}

QString DroppedEdit::description() const {
    return QStringLiteral("layer %1: %2 edit not written: %3").arg(index).arg(field, reason);
}

QString numberText(double value) {
    if (std::isfinite(value) && value == std::round(value) && std::fabs(value) < 1e9)
        return QString::number(qint64(value));
    char buffer[64];
    // snprintf takes its decimal separator from the locale, and a comma would break the number in
    // the file. uselocale changes the calling thread only, and the previous locale has to be
    // restored for the rest of that thread's work.
    const locale_t previous = uselocale(cLocale());
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    uselocale(previous);
    return QString::fromLatin1(buffer);
}

// Tests the standardised frame because that is what frameText writes: x plus a negative width can
// leave the range even when both fit by themselves.
bool isWritableFrame(const QRectF &frame) {
    const QRectF r = standardised(frame);
    return fitsInteger(r.x()) && fitsInteger(r.y()) && fitsInteger(r.width()) && fitsInteger(r.height());
}

// A frame at (10.5, 20) sized -4 by 7.4 is first turned into (6.5, 20) sized 4 by 7.4, then
// written as "{{7, 20}, {4, 7}}". Call isWritableFrame first, since values out of range are
// clamped here without an error.
QString frameText(const QRectF &frame) {
    const QRectF r = standardised(frame);
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(roundedInteger(r.x()))
        .arg(roundedInteger(r.y()))
        .arg(roundedInteger(r.width()))
        .arg(roundedInteger(r.height()));
}

// A colour without components passes, as there is nothing in it that is not finite.
bool isWritableColor(const QuorColor &color) {
    return std::all_of(color.components().cbegin(), color.components().cend(),
                       [](double c) { return std::isfinite(c); });
}

QString colorText(const QuorColor &color) {
    const QList<double> &c = color.components();
    // Opaque black is the starting value and stays in place for a component count that neither
    // branch below handles.
    double rgba[4] = {0, 0, 0, 1};
    if (c.size() >= 4) {
        std::copy(c.cbegin(), c.cbegin() + 4, rgba);
    } else if (c.size() == 2) {
        // Two components are grey and alpha, so the grey is copied to all three channels: 0.5 and
        // 1 give "#808080FF".
        rgba[0] = rgba[1] = rgba[2] = c[0];
        rgba[3] = c[1];
    }
    int bytes[4];
    for (int i = 0; i < 4; ++i) {
        // Components outside 0 to 1 are clamped after scaling: 1.2 scales to 306 and is written as
        // 255, and -0.1 ends up as 0.
        const double scaled = std::round(rgba[i] * 255);
        // NaN fails both tests and lands on 0.
        bytes[i] = scaled >= 255 ? 255 : scaled > 0 ? int(scaled) : 0;
    }
    return QString::asprintf("#%02X%02X%02X%02X", bytes[0], bytes[1], bytes[2], bytes[3]);
}

// The ampersand must be replaced first, or those brought in by the other two replacements would be
// escaped again. Quotes are left alone, so the result suits element text and not attribute values.
QString escapedText(const QString &text) {
    QString result = text;
    result.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    result.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    result.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return result;
}

// The public variants return the layer unchanged when there is no place for the edit; unlike the
// try functions they do not tell the caller.
QString setFontSize(const QString &layer, double size) {
    return trySetFontSize(layer, size).value_or(layer);
}

// Adds the element even when one of that name exists. The content must already be escaped.
QString appendChildElement(const QString &layer, const QString &name, const QString &content) {
    return tryAppendChild(layer, textElement(name, content)).value_or(layer);
}

// The name only serves to find the old element; the new one is written exactly as given in
// elementText.
QString replaceOrAppendElement(const QString &layer, const QString &name, const QString &elementText) {
    return tryReplaceOrAppend(layer, name, elementText).value_or(layer);
}

// The enabled flag becomes the element's text and the rest its attributes. Passing the values to a
// single arg call fills the placeholders in one pass, so inserted text is not searched for further
// placeholders.
QString shadowElement(const QuorShadowAttrs &shadow) {
    return QStringLiteral("<shadow blur=\"%1\" color=\"%2\" offset=\"{%3, %4}\">%5</shadow>")
        .arg(numberText(shadow.blur), colorText(shadow.color), numberText(shadow.offset.width()),
             numberText(shadow.offset.height()), yesNo(shadow.enabled));
}

QString borderElement(const QuorBorderAttrs &border) {
    return QStringLiteral("<border clipsContent=\"%1\" color=\"%2\" width=\"%3\">%4</border>")
        .arg(yesNo(border.clipsContent), colorText(border.color), numberText(border.width),
             yesNo(border.enabled));
}

QString backgroundElement(const QuorBackgroundAttrs &background) {
    return QStringLiteral("<background color=\"%1\">%2</background>")
        .arg(colorText(background.color), yesNo(background.enabled));
}

// Works on one layer's text and returns the edited copy. The list of dropped fields may be null.
QString applyTextboxEdits(const TextboxEdits &edits, const QString &layer, QStringList *droppedFields) {
    QString result = layer;
    if (edits.string) {
        // A text box without a string element keeps it that way.
        applyRule(result,
                  trySetTextElement(result, QStringLiteral("string"), escapedText(*edits.string), false),
                  QStringLiteral("string"), droppedFields);
    }
    applySharedEdits(edits, result, droppedFields);
    return result;
}

QString applyStampEdits(const StampEdits &edits, const QString &layer, QStringList *droppedFields) {
    QString result = layer;
    // Writes into result by reference, so each call builds on the one before. Unlike the text box
    // string, a missing stamp element is appended.
    const auto setText = [&](const QString &name, const QString &content, const QString &field) {
        applyRule(result, trySetTextElement(result, name, content, true), field, droppedFields);
    };
    if (edits.key)
        setText(QStringLiteral("key"), escapedText(*edits.key), QStringLiteral("key"));
    // The format is stored in the string element, but a dropped edit is reported under the field's
    // own name, stringFormat.
    if (edits.stringFormat)
        setText(QStringLiteral("string"), escapedText(*edits.stringFormat), QStringLiteral("stringFormat"));
    if (edits.prefixString)
        setText(QStringLiteral("prefixString"), escapedText(*edits.prefixString),
                QStringLiteral("prefixString"));
    if (edits.hideExtension)
        setText(QStringLiteral("hideExtension"), yesNo(*edits.hideExtension),
                QStringLiteral("hideExtension"));
    if (edits.hideImageNumber) {
        setText(QStringLiteral("hideImageNumber"), yesNo(*edits.hideImageNumber),
                QStringLiteral("hideImageNumber"));
    }
    applySharedEdits(edits, result, droppedFields);
    return result;
}

QuorResult<QString, SerializerError>
applyEditsToText(QString text, const QMap<qint64, QRectF> &frames, const QMap<qint64, QString> &filepaths,
                 const QMap<qint64, qint64> &zindexes, const QMap<qint64, TextboxEdits> &textboxEdits,
                 const QMap<qint64, StampEdits> &stampEdits, QList<DroppedEdit> *dropped) {
    // The text was passed by value, so an error here or in a later stage leaves the caller's
    // string unchanged.
    if (const auto error = validate(frames, textboxEdits, stampEdits))
        return *error;
    // Reaches the caller only when all stages have succeeded.
    QList<DroppedEdit> found;
    if (!filepaths.isEmpty()) {
        if (!layerPattern().isValid() || !filepathPattern().isValid())
            return patternSetupFailure();
        const QList<QRegularExpressionMatch> layers = allMatches(layerPattern(), text);
        if (const auto error = checkCount(filepaths, layers))
            return *error;
        dropNegativeKeys(filepaths, QStringLiteral("filepath"), &found);
        QList<DroppedEdit> missing;
        for (qsizetype i = layers.size() - 1; i >= 0; --i) {
            const auto it = filepaths.constFind(i);
            if (it == filepaths.cend())
                continue;
            const qsizetype start = layers[i].capturedStart(0);
            // The search starts at the layer and the text is cut off at its end, so a layer
            // without a filepath cannot pick up that of the next one. Cutting only the tail keeps
            // the offsets valid for the whole text.
            const QRegularExpressionMatch element =
                filepathPattern().match(text.left(start + layers[i].capturedLength(0)), start);
            if (!element.hasMatch()) {
                missing.prepend(
                    {i, QStringLiteral("filepath"), QStringLiteral("the layer has no filepath element")});
                continue;
            }
            // Escaping removes angle brackets from the path, so it cannot add a tag that would
            // upset the layer count of the later stages.
            text.replace(element.capturedStart(0), element.capturedLength(0),
                         textElement(QStringLiteral("filepath"), escapedText(*it)));
        }
        // The negative keys are already listed, so the dropped file paths end up in ascending
        // order of index.
        found << missing;
    }
    if (!zindexes.isEmpty()) {
        if (const auto error = replaceAttributeValues(text, zindexPattern(), zindexes,
                                                      [](qint64 z) { return QString::number(z); }))
            return *error;
        dropNegativeKeys(zindexes, QStringLiteral("zindex"), &found);
    }
    if (!frames.isEmpty()) {
        if (const auto error = replaceAttributeValues(text, framePattern(), frames, frameText))
            return *error;
        dropNegativeKeys(frames, QStringLiteral("frame"), &found);
    }
    if (!textboxEdits.isEmpty()) {
        // Listed before the stage runs so that the negative keys come ahead of the fields
        // editLayers appends.
        dropNegativeKeys(textboxEdits, QStringLiteral("textbox"), &found);
        if (const auto error = editLayers(
                text, textboxEdits,
                [](const TextboxEdits &edits, const QString &layer, QStringList *fields) {
                    return applyTextboxEdits(edits, layer, fields);
                },
                &found))
            return *error;
    }
    // Stamps see the result of the text box stage. When a layer has edits in both maps and both
    // set the same element, the stamp's value is the one that remains.
    if (!stampEdits.isEmpty()) {
        dropNegativeKeys(stampEdits, QStringLiteral("stamp"), &found);
        if (const auto error = editLayers(
                text, stampEdits,
                [](const StampEdits &edits, const QString &layer, QStringList *fields) {
                    return applyStampEdits(edits, layer, fields);
                },
                &found))
            return *error;
    }
    if (dropped)
        *dropped << found;
    return text;
}

// The source is read completely before the destination is opened, so both may be the same path.
EditResult applyEdits(const QString &source, const QString &destination, const QMap<qint64, QRectF> &frames,
                      const QMap<qint64, QString> &filepaths, const QMap<qint64, qint64> &zindexes,
                      const QMap<qint64, TextboxEdits> &textboxEdits,
                      const QMap<qint64, StampEdits> &stampEdits) {
    const QuorResult<QString, SerializerError> read = readSource(source);
    if (!read)
        return read.error();
    QList<DroppedEdit> dropped;
    const QuorResult<QString, SerializerError> edited =
        applyEditsToText(read.value(), frames, filepaths, zindexes, textboxEdits, stampEdits, &dropped);
    if (!edited)
        return edited.error();
    // Dropped edits are logged after the write has succeeded, so the log does not mention a file
    // that was not written.
    if (const auto error = writeDestination(destination, edited.value()))
        return *error;
    for (const DroppedEdit &edit : dropped)
        Log::shared().info(QStringLiteral("quor"), destination + QStringLiteral(": ") + edit.description());
    return dropped;
}

// The empty maps skip every stage but the frames.
EditResult applyEdits(const QString &source, const QString &destination, const QMap<qint64, QRectF> &frames) {
    return applyEdits(source, destination, frames, {}, {}, {}, {});
}

QuorResult<QString, SerializerError> readSource(const QString &path) {
    SerializerError error;
    error.kind = SerializerError::Kind::cannotReadSource;
    error.path = path;
    // Passes the XML reader's own document limit, so both use the same maximum size. The reason
    // for a failure goes straight into the error prepared above.
    const std::optional<QByteArray> bytes =
        RegularFiles::readAll(path, QuorXmlEventReader::maximumDocumentBytes, &error.underlying);
    if (!bytes)
        return error;
    std::optional<QString> text = sourceText(*bytes);
    if (!text) {
        error.underlying = QStringLiteral("the file is not valid UTF-8");
        return error;
    }
    return *text;
}

std::optional<QString> sourceText(const QByteArray &bytes) {
    // Stateless: a sequence cut short at the end is an error, not bytes held back and then lost.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    // A leading byte order mark is kept as a character instead of being skipped, so
    // writeDestination puts it back into the file.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Returns nothing on success. QSaveFile writes to a temporary file and replaces the target on
// commit, so a failure before that leaves the old file in place.
std::optional<SerializerError> writeDestination(const QString &path, const QString &text) {
    SerializerError error;
    error.kind = SerializerError::Kind::writeFailed;
    error.path = path;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error.underlying = file.errorString();
        return error;
    }
    const QByteArray bytes = text.toUtf8();
    // The commit is attempted only after a complete write; otherwise the temporary file is
    // discarded when the object goes out of scope.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        error.underlying = file.errorString();
        return error;
    }
    return std::nullopt;
}

} // namespace QuorTemplateSerializer
