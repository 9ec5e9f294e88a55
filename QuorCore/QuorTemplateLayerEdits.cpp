// Adding and removing whole layers of a template file (declared in QuorTemplateSerializer.h).
#include "QuorCore/QuorTemplateSerializer.h"

#include <QRegularExpression>

namespace QuorTemplateSerializer {

namespace {

// Matches a closing layout tag that has only spaces or tabs before it on its line, and captures
// that indentation as group 1. (*ANY) lets every Unicode line ending start a new line for ^, so
// the file need not use plain newlines.
const QRegularExpression &layoutEndLine() {
    static const QRegularExpression re(QStringLiteral(R"re((*ANY)(?m)^([ \t]*)</layout>)re"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// The same layer element the in-place edits count, self-closing tags included as whole layers.
const QRegularExpression &layerElement() {
    // The self-closing form is tried first and cannot cross a '>', so "<layer .../>" ends at its
    // own tag instead of running on to the next layer's closing tag. The lazy middle part stops at
    // the first "</layer>".
    static const QRegularExpression re(QStringLiteral(R"re(<layer\b(?:[^>]*/>|[^>]*>[\s\S]*?</layer>))re"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

SerializerError regexFailure() {
    SerializerError error;
    error.kind = SerializerError::Kind::regexInitFailed;
    return error;
}

// The add functions call this before they read or write anything, so a refused frame leaves the
// destination untouched.
std::optional<SerializerError> checkFrame(const QRectF &frame) {
    if (isWritableFrame(frame))
        return std::nullopt;
    SerializerError error;
    error.kind = SerializerError::Kind::invalidValue;
    error.underlying = QStringLiteral("frame of the new layer: every value must be a finite number "
                                      "within the 64-bit integer range");
    return error;
}

// The type goes in unescaped, which works because the callers here pass fixed words. The
// two-argument arg() fills %1 and %2 in one pass, and the remaining %3 takes the zindex.
QString startTag(const QString &type, const QRectF &frame, qint64 zindex) {
    return QStringLiteral("<layer type=\"%1\" frame=\"%2\" zindex=\"%3\">")
        .arg(type, frameText(frame))
        .arg(zindex);
}

QString line(const QString &indent, const QString &text) {
    return indent + text + QLatin1Char('\n');
}

// Only the value is escaped; the name must already be a valid tag name.
QString element(const QString &name, const QString &value) {
    return QLatin1Char('<') + name + QLatin1Char('>') + escapedText(value) + QStringLiteral("</") + name +
           QLatin1Char('>');
}

// Fixed indents of 8 and 12 spaces for the image, textbox and stamp blocks, whatever the
// indentation of the file around them.
const QString layerIndent = QStringLiteral("        ");
const QString childIndent = QStringLiteral("            ");

// The text box's four child lines, shared by the stamp block.
QString textLines(const QString &string, const QString &fontName, double fontSize, const QString &color,
                  const QString &textAlignment) {
    // The font name is the element's text and the size its attribute, which is how
    // QuorTemplateParser reads them back. The colour text is not checked here; one the parser
    // cannot read becomes black on loading.
    return line(childIndent, element(QStringLiteral("string"), string)) +
           line(childIndent, QStringLiteral("<font size=\"") + numberText(fontSize) + QStringLiteral("\">") +
                                 escapedText(fontName) + QStringLiteral("</font>")) +
           line(childIndent, element(QStringLiteral("color"), color)) +
           line(childIndent, element(QStringLiteral("textAlignment"), textAlignment));
}

} // namespace

// The block goes in at the start of the closing line, ahead of its indentation, so it must bring
// its own indentation and end with a newline. In "<layout>\n</layout>" it lands at offset 9. A
// text without such a closing line gives the same error kind as a failed pattern.
QuorResult<QString, SerializerError> insertBeforeLayoutEndInText(const QString &block, const QString &text) {
    const QRegularExpressionMatch end = layoutEndLine().match(text);
    if (!end.hasMatch())
        return regexFailure();
    QString result = text;
    result.insert(end.capturedStart(0), block);
    return result;
}

// Reads, inserts in memory and writes last, so an error in the first two steps returns before the
// destination is touched.
std::optional<SerializerError> insertBeforeLayoutEnd(const QString &block, const QString &source,
                                                     const QString &destination) {
    const QuorResult<QString, SerializerError> read = readSource(source);
    if (!read)
        return read.error();
    const QuorResult<QString, SerializerError> inserted = insertBeforeLayoutEndInText(block, read.value());
    if (!inserted)
        return inserted.error();
    return writeDestination(destination, inserted.value());
}

std::optional<SerializerError> addGraphicLayer(const QString &source, const QString &destination,
                                               const QRectF &frame, qint64 zindex, const QString &filepath,
                                               bool hasMovableFrame, bool hasReplaceableContent) {
    if (const auto error = checkFrame(frame))
        return error;
    const QuorResult<QString, SerializerError> read = readSource(source);
    if (!read)
        return read.error();
    // This block alone follows the indentation of the layout's closing line.
    const QRegularExpressionMatch end = layoutEndLine().match(read.value());
    if (!end.hasMatch())
        return regexFailure();
    // A closing line indented by 4 puts the layer tag at 8 spaces and its children at 12, the same
    // as the fixed indents; with no indentation they stand at 4 and 8.
    const QString indent = end.captured(1);
    const QString outer = indent + QStringLiteral("    ");
    const QString inner = indent + QStringLiteral("        ");
    QString block = line(outer, startTag(QStringLiteral("graphic"), frame, zindex)) +
                    line(inner, element(QStringLiteral("filepath"), filepath));
    // A flag is written only when set. The parser starts each layer with both flags false, so a
    // missing element reads back as false.
    if (hasMovableFrame)
        block += line(inner, QStringLiteral("<hasMovableFrame>yes</hasMovableFrame>"));
    if (hasReplaceableContent)
        block += line(inner, QStringLiteral("<hasReplaceableContent>yes</hasReplaceableContent>"));
    block += line(outer, QStringLiteral("</layer>"));
    // The match offsets belong to the text that was read, so the insertion must happen on an
    // unchanged copy of it.
    QString text = read.value();
    text.insert(end.capturedStart(0), block);
    return writeDestination(destination, text);
}

std::optional<SerializerError> addImageLayer(const QString &source, const QString &destination,
                                             const QRectF &frame, qint64 zindex, const QString &key,
                                             const QString &filepath) {
    if (const auto error = checkFrame(frame))
        return error;
    // Only the block is built here; insertBeforeLayoutEnd does the reading, placing and writing
    // for this and the two text layers below.
    const QString block = line(layerIndent, startTag(QStringLiteral("image"), frame, zindex)) +
                          line(childIndent, element(QStringLiteral("key"), key)) +
                          line(childIndent, element(QStringLiteral("filepath"), filepath)) +
                          line(layerIndent, QStringLiteral("</layer>"));
    return insertBeforeLayoutEnd(block, source, destination);
}

std::optional<SerializerError> addTextboxLayer(const QString &source, const QString &destination,
                                               const QRectF &frame, qint64 zindex, const QString &string,
                                               const QString &fontName, double fontSize, const QString &color,
                                               const QString &textAlignment) {
    if (const auto error = checkFrame(frame))
        return error;
    const QString block = line(layerIndent, startTag(QStringLiteral("textbox"), frame, zindex)) +
                          textLines(string, fontName, fontSize, color, textAlignment) +
                          line(layerIndent, QStringLiteral("</layer>"));
    return insertBeforeLayoutEnd(block, source, destination);
}

std::optional<SerializerError> addStampLayer(const QString &source, const QString &destination,
                                             const QRectF &frame, qint64 zindex, const QString &key,
                                             const QString &string, const QString &fontName, double fontSize,
                                             const QString &color, const QString &textAlignment) {
    if (const auto error = checkFrame(frame))
        return error;
    // On loading, the string element of a stamp becomes its stringFormat. No prefix or hide flags
    // are written, so those fields read back as empty and false.
    const QString block = line(layerIndent, startTag(QStringLiteral("stamp"), frame, zindex)) +
                          line(childIndent, element(QStringLiteral("key"), key)) +
                          textLines(string, fontName, fontSize, color, textAlignment) +
                          line(layerIndent, QStringLiteral("</layer>"));
    return insertBeforeLayoutEnd(block, source, destination);
}

// The index counts layer elements from 0 in text order. It includes elements whose type is missing
// or unknown, which the parser leaves out of QuorTemplate::layers, so it is a position in the file
// and not always one in that list.
QuorResult<QString, SerializerError> removeLayerFromText(const QString &text, qint64 index) {
    // An invalid pattern would match nothing and look like a file with no layers, so it is told
    // apart first.
    if (!layerElement().isValid())
        return regexFailure();
    qint64 count = 0;
    QRegularExpressionMatch chosen;
    QRegularExpressionMatchIterator it = layerElement().globalMatch(text);
    // The loop goes on after the wanted layer is found, because the range test and the error need
    // the full count: index 5 among three layers reports found 3 and requested 5.
    while (it.hasNext()) {
        QRegularExpressionMatch match = it.next();
        if (count == index)
            chosen = match;
        ++count;
    }
    // A negative index names no layer; it is refused like one beyond the last.
    if (index < 0 || index >= count) {
        SerializerError error;
        error.kind = SerializerError::Kind::layerCountMismatch;
        error.found = count;
        error.requestedMaxIndex = index;
        return error;
    }
    // The cut grows backwards over the indentation and forwards over one newline, so a layer on
    // its own line leaves no blank line. For "    <layer/>\n" that removes 4 + 8 + 1 = 13
    // characters. Further blank lines after it stay.
    qsizetype start = chosen.capturedStart(0);
    while (start > 0 && (text[start - 1] == QLatin1Char(' ') || text[start - 1] == QLatin1Char('\t')))
        --start;
    qsizetype end = chosen.capturedEnd(0);
    if (end < text.size() && text[end] == QLatin1Char('\n'))
        ++end;
    QString result = text;
    result.remove(start, end - start);
    return result;
}

// An index out of range returns before the write, so the destination keeps its content.
std::optional<SerializerError> removeLayer(const QString &source, const QString &destination, qint64 index) {
    const QuorResult<QString, SerializerError> read = readSource(source);
    if (!read)
        return read.error();
    const QuorResult<QString, SerializerError> removed = removeLayerFromText(read.value(), index);
    if (!removed)
        return removed.error();
    return writeDestination(destination, removed.value());
}

} // namespace QuorTemplateSerializer
