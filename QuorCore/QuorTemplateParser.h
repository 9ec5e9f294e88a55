#pragma once

#include "QuorCore/QuorResult.h"
#include "QuorCore/QuorTemplate.h"
#include "QuorCore/QuorXmlEventReader.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Reads one template layout XML file into a template. Lenient: a missing or unreadable value takes
// its default and unknown elements are ignored; only a file that cannot be opened or is not
// well-formed XML fails. One reader reads one file.
class QuorTemplateParser : private QuorXmlHandler {
public:
    struct QuorParseError {
        enum class Kind { parserFailed, cannotOpen };
        Kind kind = Kind::parserFailed;
        // The XML reader's own description, for parserFailed; empty when it gave none.
        QString parserError;

        QString errorDescription() const;
    };

    QuorTemplateParser() = default;

    QuorResult<QuorTemplate, QuorParseError> parse(const QString &path);
    // The same for a document already in memory; never cannotOpen.
    QuorResult<QuorTemplate, QuorParseError> parse(const QByteArray &document);

    // "{w, h}": spaces and braces removed, exactly two decimals.
    static std::optional<QSizeF> parseSize(const QString &text);
    // "{{x, y}, {w, h}}": spaces and braces removed, exactly four decimals.
    static std::optional<QRectF> parseRect(const QString &text);
    // "#RRGGBB" or "#RRGGBBAA", an sRGB colour.
    static std::optional<QuorColor> parseColor(const QString &text);

private:
    void startElement(const QString &name, const QHash<QString, QString> &attributes) override;
    void characters(const QString &text) override;
    void endElement(const QString &name) override;
    void completeLayer();

    QSizeF size_{0, 0};
    QList<QuorLayer> layers_;

    std::optional<QString> currentLayerType_;
    QRectF currentLayerFrame_{0, 0, 0, 0};
    qint64 currentLayerZindex_ = 0;
    std::optional<QString> currentFilepath_, currentKey_, currentString_, currentFontName_;
    double currentFontSize_ = 0;
    std::optional<QuorColor> currentColor_;
    QuorGravity currentGravity_ = QuorGravity::fill;
    bool currentHasMovableFrame_ = false;
    bool currentHasReplaceableContent_ = false;
    std::optional<QString> currentTextAlignment_;
    bool currentHideExtension_ = false;
    bool currentHideImageNumber_ = false;
    std::optional<QString> currentPrefixString_;
    bool currentExcludeFromPrintToFile_ = false;
    bool currentExcludeFromPrintToPrinter_ = false;
    double currentRotation_ = 0;
    bool currentAutorotate_ = false;
    double currentTextOpacity_ = 1.0;
    double pendingShadowBlur_ = 0;
    std::optional<QuorColor> pendingShadowColor_;
    QSizeF pendingShadowOffset_{0, 0};
    std::optional<QuorShadowAttrs> currentShadow_;
    bool pendingBorderClipsContent_ = false;
    std::optional<QuorColor> pendingBorderColor_;
    double pendingBorderWidth_ = 0;
    std::optional<QuorBorderAttrs> currentBorder_;
    std::optional<QuorColor> pendingBackgroundColor_;
    std::optional<QuorBackgroundAttrs> currentBackground_;
    QString currentText_;
};
