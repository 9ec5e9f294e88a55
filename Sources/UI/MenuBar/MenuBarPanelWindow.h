#pragma once

#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

class PanelMaterial;

// The tray icon's panel: a frameless window ("menuBarPanel") under the tray icon that floats above
// the others and closes when the person clicks elsewhere or the application goes to the background. It is
// placed under the icon where the tray reports the icon's place, else under the click, else at the top-right
// corner of the primary screen, and it takes the panel-size window's width.
class MenuBarPanelWindow : public QWidget {
    Q_OBJECT
public:
    using ContentBuilder = std::function<QWidget *(QWidget *parent)>;

    explicit MenuBarPanelWindow(ContentBuilder content);

    // A click on the tray icon: shows the panel when it is closed, closes it when it is open.
    void toggle(const std::optional<QPoint> &click = std::nullopt);
    // Places the panel for the tray icon (or the click) and shows it.
    void open(const std::optional<QPoint> &click = std::nullopt);
    QWidget *content() const { return content_; }
    // Where the panel goes now for its size.
    QPoint placement(const std::optional<QPoint> &click) const;

    static constexpr double cornerRadius = 10;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    // Translucent where a compositor blends windows, else opaque and cut to its rounded shape.
    // Only while hidden.
    void followCompositor();
    void shapeCorners();
    void fitToContent();
    // Closed by a click elsewhere or by the application going to the background.
    void closeOutside();

    QWidget *content_ = nullptr;
    PanelMaterial *material_ = nullptr;
    QElapsedTimer hiddenByOutsideClick_;
    std::optional<QPoint> lastClick_;
};
