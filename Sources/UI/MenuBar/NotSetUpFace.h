#pragma once

#include <QWidget>

class QPushButton;

// The front of the card on a computer with neither destination nor source: a question mark, two
// sentences and "Set Up…".
class NotSetUpFace : public QWidget {
    Q_OBJECT
public:
    explicit NotSetUpFace(bool inPanel, QWidget *parent = nullptr);

    QPushButton *setUpButton() const { return setUp_; }
    void refresh();

private:
    bool inPanel_;
    QPushButton *setUp_;
};
