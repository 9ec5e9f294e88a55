#pragma once

#include "QuorCore/QuorCanvas.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// One quantity tier of a package's price.
struct QuorPackagePrice {
    qint64 startQuantity = 1;
    // As written, not read as a number; may be empty.
    QString amount;
};

// A print package: its name, code, price and the canvases that make it up.
struct QuorPackage {
    QUrl id;
    QString name;
    std::optional<QString> plucode;
    QList<QuorPackagePrice> prices;
    std::optional<QString> flatPrice;
    QuorNamedValues extras;
    // One per output element; every one carries the package's location as its id.
    QList<QuorCanvas> canvases;
};
