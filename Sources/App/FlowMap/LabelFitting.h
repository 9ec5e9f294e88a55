#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Shortening map labels to a width by cutting out their middle. Characters are what a person
// counts (grapheme clusters), so a cut never splits an accented letter, an emoji or a flag.
namespace LabelFitting {

// The text split into its characters.
QStringList characters(const QString &text);
// How many characters the text has.
int characterCount(const QString &text);

// For 2 < n < c (c the text's character count): the first ⌊n/2⌋ characters, "…" and the last
// n − ⌊n/2⌋ − 1 characters, n characters in all. Otherwise the text unchanged.
QString middleTruncated(const QString &text, int n);

// How many characters of the text fit the width once its middle is cut: all of them when the text
// fits whole, else the largest length from 6 to c − 1 whose shortened text fits (never less than 6,
// even when 6 does not fit). `measure` gives the drawn width of a text.
int fittingLength(const QString &text, double width, const std::function<double(const QString &)> &measure);

// The text shortened by middleTruncated to fittingLength.
QString fitted(const QString &text, double width, const std::function<double(const QString &)> &measure);

} // namespace LabelFitting
