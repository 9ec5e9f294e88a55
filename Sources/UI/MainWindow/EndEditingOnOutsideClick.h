#pragma once

#include <QObject>

// A click of the left or right button anywhere in a window outside the text field being edited
// ends the editing there (the field commits); the click itself goes on to its target. Installed
// once for the whole application.
class EndEditingOnOutsideClick : public QObject {
    Q_OBJECT
public:
    // Later calls do nothing.
    static void install();
    static bool isInstalled();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
