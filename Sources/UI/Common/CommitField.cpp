/*
 * Edits a number as text and writes it through the binding only on commit. Return and focus loss
 * lead to commit(), which has committedValue() parse, clamp and compare the text, then shows the
 * binding's number again through displayText(). The binding holds the number; the field keeps only
 * text, so the owner has to call storedValueChanged() when the number changes elsewhere.
 */
#include "UI/Common/CommitField.h"

#include <QKeyEvent>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

CommitField::CommitField(Binding binding, double lower, double upper, int fractionDigits, QWidget *parent)
    : QLineEdit(parent), binding_(std::move(binding)), lower_(std::min(lower, upper)),
      upper_(std::max(lower, upper)), fractionDigits_(std::max(0, fractionDigits)) {
    setAlignment(Qt::AlignCenter);
    setFixedWidth(fieldWidth);
    setText(displayText(binding_.get(), fractionDigits_));
}

QString CommitField::displayText(double value, int fractionDigits, const QLocale &locale) {
    if (!std::isfinite(value))
        return {};
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = plain.toString(value, 'f', std::max(0, fractionDigits));
    const QString point = plain.decimalPoint();
    // Only zeros of a fraction may go: 2.500 becomes 2.5 and 3.000 becomes 3, while 100 shown
    // without fraction digits keeps its zeros.
    if (fractionDigits > 0 && text.contains(point)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    // -0 reads as 0.
    if (text == plain.negativeSign() + plain.zeroDigit())
        text = plain.zeroDigit();
    return text;
}

std::optional<double> CommitField::parse(const QString &text, const QLocale &locale) {
    QString trimmed = text;
    while (!trimmed.isEmpty() &&
           (trimmed.front() == QLatin1Char(' ') || trimmed.front() == QLatin1Char('\t')))
        trimmed.remove(0, 1);
    while (!trimmed.isEmpty() && (trimmed.back() == QLatin1Char(' ') || trimmed.back() == QLatin1Char('\t')))
        trimmed.chop(1);
    QString separator = locale.decimalPoint();
    if (separator.isEmpty())
        separator = QStringLiteral(".");
    // The pattern and the C locale below both expect a point, so 1,5 typed where the comma is the
    // decimal separator becomes 1.5. Group separators are not removed, and text containing them is
    // rejected.
    trimmed.replace(separator, QStringLiteral("."));
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\z"));
    if (!number.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(trimmed, &ok);
    // Text can match the pattern and still be too large for a double, such as 1e999.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> CommitField::committedValue(const QString &text, double stored, double lower,
                                                  double upper, const QLocale &locale) {
    const std::optional<double> parsed = parse(text, locale);
    if (!parsed)
        return std::nullopt;
    const double clamped = std::clamp(*parsed, std::min(lower, upper), std::max(lower, upper));
    // Compared after clamping: with a range of 0 to 100 and 100 stored, typing 150 writes nothing.
    if (clamped == stored)
        return std::nullopt;
    return clamped;
}

void CommitField::commit() {
    if (const std::optional<double> value = committedValue(text(), binding_.get(), lower_, upper_))
        binding_.set(*value);
    // Reads the binding again, so the field shows what the setter really stored, and invalid text
    // is replaced. This must come before afterCommit_, which then finds the field up to date.
    setText(displayText(binding_.get(), fractionDigits_));
    if (afterCommit_)
        afterCommit_();
}

void CommitField::storedValueChanged() {
    if (!hasFocus())
        setText(displayText(binding_.get(), fractionDigits_));
}

void CommitField::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Committing is all Return does here; it must not press a button of the window.
        commit();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CommitField::focusOutEvent(QFocusEvent *event) {
    QLineEdit::focusOutEvent(event);
    // Return leaves the focus here, so a later focus loss commits a second time and runs
    // afterCommit_ again.
    commit();
}

void CommitField::showEvent(QShowEvent *event) {
    QLineEdit::showEvent(event);
    // Picks up a number that changed while the field was hidden.
    if (!hasFocus())
        setText(displayText(binding_.get(), fractionDigits_));
}
