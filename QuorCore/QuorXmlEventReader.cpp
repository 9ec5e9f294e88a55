#include "QuorCore/QuorXmlEventReader.h"

#include <QXmlStreamReader>

std::optional<QString> QuorXmlEventReader::run(const QByteArray &document, QuorXmlHandler &handler) {
    QXmlStreamReader reader(document);
    reader.setNamespaceProcessing(false);
    reader.setEntityExpansionLimit(entityExpansionLimit);
    // No resolver is set: an external entity stays an unresolved reference and is never read.
    reader.setEntityResolver(nullptr);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            QHash<QString, QString> attributes;
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                attributes.insert(attribute.qualifiedName().toString(), attribute.value().toString());
            handler.startElement(reader.qualifiedName().toString(), attributes);
            break;
        }
        case QXmlStreamReader::Characters:
            if (!reader.isCDATA())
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
