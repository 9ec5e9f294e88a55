#pragma once

#include <QSizeF>
#include <QWidget>

#include <functional>

// One face of a small playing-card-like icon: a rounded, bordered card of a fixed size, white (dark
// grey in a dark scheme), with content laid out at the inner size.
class CardFace : public QWidget {
    Q_OBJECT
public:
    using Content = std::function<QWidget *(const QSizeF &inner, QWidget *parent)>;

    struct Geometry {
        double cornerRadius;
        double borderWidth;
        QSizeF inner;
        friend bool operator==(const Geometry &, const Geometry &) = default;
    };

    CardFace(const QSizeF &size, const Content &content, QWidget *parent = nullptr);

    // Radius 0.18 × height, border the greater of height / 18 and 1, inner size inset by the border.
    static Geometry geometry(const QSizeF &size);
    static QColor fill(bool dark);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSizeF size_;
};
