#pragma once

#include <QList>
#include <QString>

// An immutable colour: the name of its colour space and its components in that space's order. Template
// files hold sRGB colours (red, green, blue, alpha); the writer also prints colours of other spaces,
// taking their first components as they come, so the component list is kept as given.
class QuorColor {
public:
    // The colour space every colour read from a template file is made in.
    static inline const QString srgbSpace = QStringLiteral("sRGB");

    QuorColor(QString colorSpace, QList<double> components)
        : colorSpace_(std::move(colorSpace)), components_(std::move(components)) {}

    static QuorColor srgb(double red, double green, double blue, double alpha = 1.0);
    static QuorColor black() { return srgb(0, 0, 0, 1); }
    static QuorColor white() { return srgb(1, 1, 1, 1); }

    const QString &colorSpace() const { return colorSpace_; }
    const QList<double> &components() const { return components_; }

    // Same colour space and equal components (IEEE equality, so a NaN component never matches).
    friend bool operator==(const QuorColor &a, const QuorColor &b);

private:
    QString colorSpace_;
    QList<double> components_;
};
