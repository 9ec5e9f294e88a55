#include "QuorCore/QuorXmlEventReader.h"

#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

QString expansionRefusal() {
    return QStringLiteral("Entities and attribute defaults add more characters than the document's "
                          "expansion limit.");
}

// What one reference to each internal entity may add; those that add nothing are left out. An entity
// whose replacement holds references of its own may add as much as one reference is allowed to.
QHash<QString, qint64> growthByEntity(const QXmlStreamEntityDeclarations &declarations) {
    QHash<QString, qint64> growth;
    for (const QXmlStreamEntityDeclaration &declaration : declarations) {
        // External and unparsed entities are never read, so they add nothing.
        if (!declaration.systemId().isEmpty() || !declaration.publicId().isEmpty() ||
            !declaration.notationName().isEmpty())
            continue;
        const QStringView value = declaration.value();
        const qint64 added = value.contains(u'&')
                                 ? QuorXmlEventReader::entityExpansionLimit
                                 : std::min<qint64>(QuorXmlEventReader::entityExpansionLimit,
                                                    value.size() - declaration.name().size() - 2);
        if (added <= 0)
            continue;
        qint64 &known = growth[declaration.name().toString()];
        known = std::max(known, added);
    }
    return growth;
}

// The document as the reader decodes it: a byte-order mark or the first character's pattern tells
// UTF-16 and UTF-32 apart, else the declared encoding counts. References are counted in this text,
// as in some encodings an ampersand is no 0x26 byte.
QString decodedDocument(const QByteArray &document, QStringView declaredEncoding) {
    if (const auto detected = QStringConverter::encodingForData(document, u'<'))
        return QStringDecoder(*detected).decode(document);
    if (!declaredEncoding.isEmpty()) {
        QStringDecoder declared(declaredEncoding.toLatin1().constData());
        if (declared.isValid())
            return declared.decode(document);
    }
    return QStringDecoder(QStringConverter::Utf8).decode(document);
}

bool endsEntityName(QChar ch) {
    return ch == u';' || ch == u'&' || ch == u'<' || ch == u'>' || ch == u'"' || ch == u'\'' || ch.isSpace();
}

// Most characters the document's references can add, known before any of them is expanded: every
// "&name;" anywhere in the document counts as a reference, in a comment or a declaration as well.
// Stops counting once past the limit.
qint64 referenceGrowthBound(const QByteArray &document, const QXmlStreamReader &reader, qint64 limit) {
    const QHash<QString, qint64> growth = growthByEntity(reader.entityDeclarations());
    if (growth.isEmpty())
        return 0;
    const QString text = decodedDocument(document, reader.documentEncoding());
    qint64 bound = 0;
    // Each name ends at the next ampersand at the latest, so the text is walked once.
    for (qsizetype at = text.indexOf(u'&'); at >= 0 && bound <= limit; at = text.indexOf(u'&', at + 1)) {
        qsizetype end = at + 1;
        while (end < text.size() && !endsEntityName(text[end]))
            ++end;
        if (end < text.size() && text[end] == u';')
            bound += growth.value(text.mid(at + 1, end - at - 1), 0);
    }
    return bound;
}

} // namespace

qint64 QuorXmlEventReader::documentExpansionLimit(qint64 documentBytes) {
    return std::max<qint64>(entityExpansionLimit, documentBytes);
}

std::optional<QString> QuorXmlEventReader::run(const QByteArray &document, QuorXmlHandler &handler) {
    QXmlStreamReader reader(document);
    reader.setNamespaceProcessing(false);
    reader.setEntityExpansionLimit(entityExpansionLimit);
    // No resolver is set: an external entity stays an unresolved reference and is never read.
    reader.setEntityResolver(nullptr);
    const qint64 expansionLimit = documentExpansionLimit(document.size());
    // Without entities or defaults nothing handed on can outgrow the document, which has at least as
    // many bytes as characters. Defaults come with their element, so this finds them one element late
    // at most; references are bounded before the first of them is expanded.
    const qint64 handedOnLimit = document.size() + expansionLimit;
    qint64 handedOn = 0;
    const auto handOn = [&](qint64 characters) {
        handedOn += characters;
        if (handedOn <= handedOnLimit)
            return true;
        reader.raiseError(expansionRefusal());
        return false;
    };
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // The declarations are known now and the first element is still unread.
            if (handOn(reader.text().size()) &&
                referenceGrowthBound(document, reader, expansionLimit) > expansionLimit)
                reader.raiseError(expansionRefusal());
            break;
        case QXmlStreamReader::StartElement: {
            QHash<QString, QString> attributes;
            qint64 characters = 0;
            for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                characters += attribute.value().size();
                attributes.insert(attribute.qualifiedName().toString(), attribute.value().toString());
            }
            if (handOn(characters))
                handler.startElement(reader.qualifiedName().toString(), attributes);
            break;
        }
        case QXmlStreamReader::Characters:
            if (handOn(reader.text().size()) && !reader.isCDATA())
                handler.characters(reader.text().toString());
            break;
        case QXmlStreamReader::EndElement:
            handler.endElement(reader.qualifiedName().toString());
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return reader.errorString().isEmpty() ? QStringLiteral("unknown") : reader.errorString();
    return std::nullopt;
}
