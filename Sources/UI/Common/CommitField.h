#pragma once

#include <QLineEdit>
#include <QLocale>

#include <functional>
#include <optional>

// A small number field that writes its number back only when the typed text is committed: on
// Return (which it keeps to itself, so Return never reaches a window-wide action) and when it loses
// the focus. Invalid text goes back to the stored number; a number outside the range is clamped to
// the nearer end. While the field has the focus, changes of the stored number made elsewhere leave
// the typed text alone.
class CommitField : public QLineEdit {
    Q_OBJECT
public:
    struct Binding {
        std::function<double()> get;
        std::function<void(double)> set;
    };

    static constexpr int fieldWidth = 56;

    // The range must not be empty.
    CommitField(Binding binding, double lower, double upper, int fractionDigits, QWidget *parent = nullptr);

    // Takes the typed text into the binding, then shows the stored number.
    void commit();
    // The stored number changed: shows it unless the field is being edited.
    void storedValueChanged();
    // Runs after every commit, whether it wrote a number or not.
    void setAfterCommit(std::function<void()> action) { afterCommit_ = std::move(action); }

    double lower() const { return lower_; }
    double upper() const { return upper_; }
    int fractionDigits() const { return fractionDigits_; }

    // The number as the field shows it: no grouping, at most `fractionDigits` fraction digits,
    // no trailing zeros.
    static QString displayText(double value, int fractionDigits, const QLocale &locale = QLocale());
    // The typed text as a number: blanks and tabs around it ignored, the locale's decimal separator
    // accepted, the whole text one number (sign, digits, fraction, exponent), finite. None otherwise.
    static std::optional<double> parse(const QString &text, const QLocale &locale = QLocale());
    // What a commit writes: the parsed number clamped into the range, when it differs from the
    // stored one; none when nothing is written.
    static std::optional<double> committedValue(const QString &text, double stored, double lower,
                                                double upper, const QLocale &locale = QLocale());

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    Binding binding_;
    std::function<void()> afterCommit_;
    double lower_;
    double upper_;
    int fractionDigits_;
};
