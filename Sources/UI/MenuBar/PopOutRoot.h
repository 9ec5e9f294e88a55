#pragma once

#include <QPointF>
#include <QWidget>

class PanelMaterial;
class PopOutWindowController;
class QGraphicsOpacityEffect;
class WindowCloseButton;

// The panel-size window's root: the material with rounded corners, the content at the controller's
// width and its natural height (the window's extra height goes below it), and the window's own
// close button where the desktop's would be, faded with the window look.
class PopOutRoot : public QWidget {
    Q_OBJECT
public:
    PopOutRoot(PopOutWindowController &controller, QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return content_; }
    WindowCloseButton *closeButton() const { return close_; }
    // The content's natural height at its width.
    double naturalHeight() const;
    // Lays the content out again for the controller's width, look and header inset.
    void applyLook();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeChildren();

    PopOutWindowController &controller_;
    QWidget *content_;
    PanelMaterial *material_;
    WindowCloseButton *close_;
    QGraphicsOpacityEffect *closeOpacity_;
    bool measurePending_ = false;
};
