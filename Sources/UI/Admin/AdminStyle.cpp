/*
 * Builds the small text widgets of the admin sheets and finds a picture for each symbol. The
 * search goes from the desktop theme to a standard pixmap of the Qt style, then to a drawn
 * padlock, and symbolLabel falls back to a glyph character when no icon came out. The widgets are
 * created as children of the given parent, but adding them to a layout is left to the caller. Text
 * colours and sizes start from the label's own palette and font at the time of building.
 */
#include "UI/Admin/AdminStyle.h"

#include "UI/Common/Symbols.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

namespace AdminStyle {

namespace {

// Here, in the drawn icons and in the glyphs, the filled and outlined padlocks share one picture.
// lockOpen and lockOpenFill therefore look the same, and the padlock button tells them apart for
// the user only by its tooltip.
QString themeName(Symbol symbol) {
    switch (symbol) {
    case Symbol::lock:
    case Symbol::lockFill:
        return QStringLiteral("changes-prevent");
    case Symbol::lockOpen:
    case Symbol::lockOpenFill:
        return QStringLiteral("changes-allow");
    case Symbol::infoCircle:
        return QStringLiteral("dialog-information");
    case Symbol::warningTriangle:
        return QStringLiteral("dialog-warning");
    case Symbol::checkmarkCircle:
        return QStringLiteral("emblem-ok");
    case Symbol::resetArrow:
        return QStringLiteral("edit-undo");
    }
    return {};
}

// SP_CustomBase serves as the mark for "no standard pixmap"; icon tests for it and goes on to the
// drawn padlocks.
QStyle::StandardPixmap fallbackPixmap(Symbol symbol) {
    switch (symbol) {
    case Symbol::infoCircle:
        return QStyle::SP_MessageBoxInformation;
    case Symbol::warningTriangle:
        return QStyle::SP_MessageBoxWarning;
    case Symbol::checkmarkCircle:
        return QStyle::SP_DialogApplyButton;
    case Symbol::resetArrow:
        return QStyle::SP_BrowserReload;
    default:
        return QStyle::SP_CustomBase;
    }
}

QLabel *symbolLabel(Symbol symbol, QWidget *parent) {
    auto *label = new QLabel(parent);
    const QIcon symbolIcon = icon(symbol);
    if (symbolIcon.isNull())
        label->setText(glyph(symbol));
    else
        label->setPixmap(symbolIcon.pixmap(16, 16));
    // Holds the glyph even when a pixmap is shown, so the symbol can still be read from the label.
    label->setProperty("symbol", glyph(symbol));
    return label;
}

} // namespace

// A null theme icon moves the search on. For symbols with a standard pixmap the style's icon is
// returned as it comes, without another null test, so callers check isNull and use glyph instead.
QIcon icon(Symbol symbol) {
    const QIcon themed = QIcon::fromTheme(themeName(symbol));
    if (!themed.isNull())
        return themed;
    const QStyle::StandardPixmap standard = fallbackPixmap(symbol);
    if (standard != QStyle::SP_CustomBase && QApplication::style())
        return QApplication::style()->standardIcon(standard);
    // No theme icon and no standard one: the padlocks are drawn.
    switch (symbol) {
    // The colour is read from the application palette at each call, so following a changed palette
    // takes a new call.
    case Symbol::lock:
    case Symbol::lockFill:
        return Symbols::icon(QStringLiteral("lock.fill"),
                             QApplication::palette().color(QPalette::WindowText));
    case Symbol::lockOpen:
    case Symbol::lockOpenFill:
        return Symbols::icon(QStringLiteral("lock.open.fill"),
                             QApplication::palette().color(QPalette::WindowText));
    default:
        return {};
    }
}

QString glyph(Symbol symbol) {
    switch (symbol) {
    case Symbol::lock:
    case Symbol::lockFill:
        return QStringLiteral("🔒");
    case Symbol::lockOpen:
    case Symbol::lockOpenFill:
        return QStringLiteral("🔓");
    case Symbol::infoCircle:
        return QStringLiteral("ⓘ");
    case Symbol::warningTriangle:
        return QStringLiteral("⚠");
    case Symbol::checkmarkCircle:
        return QStringLiteral("✔");
    case Symbol::resetArrow:
        return QStringLiteral("↺");
    }
    return {};
}

void makeCallout(QLabel *label) {
    QFont font = label->font();
    // A font sized in pixels reports a point size of -1 and is left alone. Otherwise 10 points
    // become 9.2; a second call on the same label would shrink it again, to 8.464.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.92);
    label->setFont(font);
}

QWidget *headline(const QString &text, Symbol symbol, QWidget *parent) {
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(symbolLabel(symbol, row));
    auto *textLabel = new QLabel(text, row);
    // Plain text keeps Qt from reading markup in the caller's string.
    textLabel->setTextFormat(Qt::PlainText);
    QFont font = textLabel->font();
    font.setBold(true);
    textLabel->setFont(font);
    layout->addWidget(textLabel, 1);
    return row;
}

QWidget *label(const QString &text, Symbol symbol, QWidget *parent, Tint tint) {
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *symbolPart = symbolLabel(symbol, row);
    // Aligned to the top, so the symbol stays beside the first line when the text wraps.
    layout->addWidget(symbolPart, 0, Qt::AlignTop);
    auto *textLabel = new QLabel(text, row);
    textLabel->setTextFormat(Qt::PlainText);
    textLabel->setWordWrap(true);
    makeCallout(textLabel);
    // Orange goes to both parts, though on the symbol it shows only for a glyph, as a style sheet
    // colour does not tint a pixmap. Secondary dims the text alone, and plain changes nothing.
    if (tint == Tint::orange) {
        textLabel->setStyleSheet(QStringLiteral("color: orange;"));
        symbolPart->setStyleSheet(QStringLiteral("color: orange;"));
    } else if (tint == Tint::secondary) {
        QPalette palette = textLabel->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        textLabel->setPalette(palette);
    }
    layout->addWidget(textLabel, 1);
    return row;
}

QLabel *secondaryText(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    makeCallout(label);
    QPalette palette = label->palette();
    // WindowText is the role a QLabel draws its text with; it takes over the dimmer placeholder
    // colour.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

// Setting a text does not show the label: callers do that with setVisible. Unlike secondaryText it
// does not wrap, so a long message widens the sheet.
QLabel *problemText(QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("problemLabel"));
    makeCallout(label);
    label->setStyleSheet(QStringLiteral("color: red;"));
    label->hide();
    return label;
}

} // namespace AdminStyle
