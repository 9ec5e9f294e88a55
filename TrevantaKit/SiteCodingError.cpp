/*
 * Builds the user text for each error case and keeps a UTF-8 copy, so that the pointer from what()
 * stays valid as long as the error object.
 */
#include "TrevantaKit/SiteCodingError.h"

namespace TrevantaKit {

// errorDescription() reads case_ and detail_, so both must stay declared before utf8_.
SiteCodingError::SiteCodingError(Case c, const QString &detail)
    : case_(c), detail_(detail), utf8_(errorDescription().toUtf8()) {}

QString SiteCodingError::errorDescription() const {
    switch (case_) {
    case Case::invalidValue:
        return QStringLiteral("The passwords couldn\u2019t be sealed or opened: %1").arg(detail_);
    case Case::dataCorrupted:
        return QStringLiteral("The file\u2019s passwords couldn\u2019t be read: %1").arg(detail_);
    }
    return {};
}

} // namespace TrevantaKit
