#pragma once

#include <QPushButton>

// A button that reads as a link inside a line of text ("Edit…"): flat, in the accent colour, with a
// pointing hand. Being flat, the style draws no mark of the keyboard focus on it; it draws its own.
class LinkButton : public QPushButton {
    Q_OBJECT
public:
    explicit LinkButton(const QString &text, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
