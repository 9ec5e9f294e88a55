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
// ever fetched (a reference to one yields no text), and what internal entities and attribute
// defaults may add is capped for each reference and for the whole document, so a small file cannot
// grow into gigabytes of text.
namespace QuorXmlEventReader {

// Template, canvas and package files are a few kilobytes, rarely more than a few hundred; a file
// larger than this is not one of them, and their readers refuse it without reading it whole.
inline constexpr qint64 maximumDocumentBytes = 16 * 1024 * 1024;
// Most characters one entity reference may add to the document: the length of its replacement,
// nested references included, less that of the reference itself.
inline constexpr int entityExpansionLimit = 4096;
// Most characters that all entity references and attribute defaults of a document may add together:
// as many as the document has bytes, but at least what one reference may add. No document thus reads
// as more than about twice its own size.
qint64 documentExpansionLimit(qint64 documentBytes);

// Nothing when the document was well-formed and read to its end; else the reader's own description.
std::optional<QString> run(const QByteArray &document, QuorXmlHandler &handler);

} // namespace QuorXmlEventReader
