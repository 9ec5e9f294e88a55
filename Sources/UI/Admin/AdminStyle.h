#pragma once

#include <QIcon>
#include <QString>

class QLabel;
class QWidget;

// The few looks the admin and transfer sheets share: headlines with a symbol, secondary and
// callout text, the red problem line, and the symbols drawn from the desktop's icon theme.
namespace AdminStyle {

enum class Symbol {
    lock,
    lockFill,
    lockOpen,
    lockOpenFill,
    infoCircle,
    warningTriangle,
    checkmarkCircle,
    resetArrow
};

// The theme icon for a symbol, with a drawn fallback where the theme has none.
QIcon icon(Symbol symbol);
// A one-character stand-in, for where no icon can be drawn.
QString glyph(Symbol symbol);

// A row of the symbol and the text in a bold font.
QWidget *headline(const QString &text, Symbol symbol, QWidget *parent);
enum class Tint { plain, secondary, orange };

// A row of the symbol and the wrapping text in the callout font.
QWidget *label(const QString &text, Symbol symbol, QWidget *parent, Tint tint = Tint::plain);
// Wrapping plain text in the callout font and the secondary colour.
QLabel *secondaryText(const QString &text, QWidget *parent);
// Red callout text, hidden until it gets a text.
QLabel *problemText(QWidget *parent);
// Makes a label's font the callout size.
void makeCallout(QLabel *label);

} // namespace AdminStyle
