#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

// Receives the three events the template and order readers act on, in document order.
class QuorXmlHandler {
public:
    virtual ~QuorXmlHandler() = default;
    // The element's name and attributes exactly as written (no namespace processing).
    virtual void startElement(const QString &name, const QHash<QString, QString> &attributes) = 0;
    // Character data outside CDATA sections, entities already replaced.
    virtual void characters(const QString &text) = 0;
    virtual void endElement(const QString &name) = 0;
};

// Streams a document through a handler. Files are outside input: no external entity or DTD is
// ever fetched (a reference to one yields no text) and the expansion of internal entities is capped,
// so a small file cannot grow into gigabytes of text.
namespace QuorXmlEventReader {
// Most characters one document may expand its entities into.
inline constexpr int entityExpansionLimit = 4096;
// Nothing when the document was well-formed and read to its end; else the reader's own description.
std::optional<QString> run(const QByteArray &document, QuorXmlHandler &handler);
} // namespace QuorXmlEventReader
