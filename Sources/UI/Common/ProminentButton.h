#pragma once

#include <QPushButton>

// The button of a window's main action ("Backup Now"): drawn as the default button, filled with the
// accent colour and with room around its text. Switched off it is a plain bordered button, as
// "Stop" is in the small windows.
class ProminentButton : public QPushButton {
    Q_OBJECT
public:
    // Room between the text and the button's edge, on top of what the style gives every button.
    static constexpr int extraHorizontalPadding = 12;
    static constexpr int extraVerticalPadding = 2;

    explicit ProminentButton(QWidget *parent = nullptr);
    explicit ProminentButton(const QString &text, QWidget *parent = nullptr);

    // Also marks the button with the property "prominent". Changes neither the focus nor what Return
    // does outside a dialog: windows that pass Return to the button keep doing so themselves.
    void setProminent(bool prominent);
    bool isProminent() const { return prominent_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyLook();

    bool prominent_ = false;
    bool applying_ = false;
};
