#pragma once

#include "QuorCore/QuorCanvasCollector.h"
#include "QuorCore/QuorPackage.h"
#include "QuorCore/QuorResult.h"
#include "QuorCore/QuorXmlEventReader.h"

#include <QByteArray>
#include <QSet>
#include <QUrl>

// Reads one package order file: the package's name, code, price tiers or flat price and extras, and
// one canvas per output element read with the canvas rules. One reader reads one document.
class QuorPackageParser : private QuorXmlHandler {
public:
    struct ParseError {
        enum class Kind { parserFailed, cannotOpen };
        Kind kind = Kind::parserFailed;
        QString parserError;

        QString errorDescription() const;
    };

    QuorResult<QuorPackage, ParseError> parse(const QUrl &contentsOf);
    QuorResult<QuorPackage, ParseError> parse(const QByteArray &data, const QUrl &sourceURL);

    static const QSet<QString> &packageHandledKeys();

private:
    void startElement(const QString &name, const QHash<QString, QString> &attributes) override;
    void characters(const QString &text) override;
    void endElement(const QString &name) override;

    std::optional<QUrl> sourceURL_;
    QString pkgName_;
    std::optional<QString> pkgPlucode_;
    QList<QuorPackagePrice> prices_;
    std::optional<QString> flatPrice_;
    QuorNamedValues packageExtras_;
    bool inPackage_ = false;
    bool inOutput_ = false;
    bool inPriceBlock_ = false;
    bool priceHadTiers_ = false;
    qint64 currentPriceStart_ = 1;
    QList<QuorCanvas> collectedCanvases_;
    QuorCanvasCollector canvas_;
};
