#pragma once

#include <QFrame>
#include <QRectF>

// The card look of the settings blocks: the content 12 points in from every edge, the full width
// it is given with the content at the leading edge, on a rounded control-coloured box with a thin
// separator-coloured border drawn inside its edge.
class Card : public QFrame {
    Q_OBJECT
public:
    static constexpr int margin = 12;
    static constexpr double cornerRadius = 10;
    static constexpr double borderWidth = 1;
    static constexpr double borderOpacity = 0.6;

    // Takes ownership of `content` (may be null: use contentLayout()).
    explicit Card(QWidget *content = nullptr, QWidget *parent = nullptr);

    QWidget *content() const { return content_; }

    // The rectangle the border is stroked along, so that the stroke lies inside `bounds`.
    static QRectF borderRect(const QRectF &bounds, double width = borderWidth);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *content_;
};
