#pragma once

#include "QuorCore/QuorTemplate.h"

#include <QSet>
#include <QString>

#include <optional>

// Landscape and portrait members of a template pair, told apart by the suffix of their file names
// ("Wedding_ls.xml", "Wedding_p.xml"; a plain "Wedding.xml" is the neutral member).
namespace QuorTemplatePair {

struct NameAndOrientation {
    QString baseName;
    QuorTemplateOrientation orientation = QuorTemplateOrientation::neutral;
};

const QSet<QString> &landscapeSuffixes();
const QSet<QString> &portraitSuffixes();

// The base name and orientation the file name of path gives.
NameAndOrientation nameAndOrientation(const QString &path);
// The member of the same pair, in the same folder, with the wanted orientation; a neutral member
// stands in when there is none. Nothing when the file already has that orientation or no other
// file fits. Candidates are taken in name order.
std::optional<QString> counterpart(const QString &templatePath, QuorTemplateOrientation orientation);

} // namespace QuorTemplatePair
