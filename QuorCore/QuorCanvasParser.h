#pragma once

#include "QuorCore/QuorCanvas.h"
#include "QuorCore/QuorCanvasCollector.h"
#include "QuorCore/QuorResult.h"
#include "QuorCore/QuorXmlEventReader.h"

#include <QByteArray>
#include <QUrl>

// Reads one canvas order file. Lenient: unknown elements become extras or are ignored; only a file
// that cannot be opened or is not well-formed XML fails. One reader reads one document.
class QuorCanvasParser : private QuorXmlHandler {
public:
    struct ParseError {
        enum class Kind { parserFailed, cannotOpen };
        Kind kind = Kind::parserFailed;
        QString parserError;

        QString errorDescription() const;
    };

    QuorResult<QuorCanvas, ParseError> parse(const QUrl &contentsOf);
    QuorResult<QuorCanvas, ParseError> parse(const QByteArray &data, const QUrl &sourceURL);

    // The last path component of a location without its extension.
    static QString fallbackName(const QUrl &location);
    // The bytes of a local file, or nothing when it cannot be read.
    static std::optional<QByteArray> readLocalFile(const QUrl &location);

private:
    void startElement(const QString &name, const QHash<QString, QString> &attributes) override;
    void characters(const QString &text) override;
    void endElement(const QString &name) override;

    std::optional<QUrl> sourceURL_;
    bool inOutput_ = false;
    QuorCanvasCollector canvas_;
};
