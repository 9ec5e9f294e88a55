#pragma once

#include <QWidget>

// A background that takes clicks on its empty space: a click there ends text editing in its window,
// so a number field being edited commits.
class EndEditingBackground : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Ends editing in the window of `widget`: the focused text field loses the focus.
    static void endEditing(QWidget *widget);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
