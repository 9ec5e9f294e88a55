#pragma once

#include <QColor>
#include <QImage>
#include <QPushButton>

#include <cmath>
#include <optional>

// Reads a button's picture: the colour it is filled with and how far its text stays from its left
// and right edges, in pixels of the grab.
namespace ButtonGrab {

struct Look {
    QColor fill;
    int leftMargin = 0;
    int rightMargin = 0;
};

inline double distance(const QColor &a, const QColor &b) {
    return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
}

// None when no text shows. The text is found by its colour (the palette's button text) in the
// middle half of the button's height, where neither the frame's top nor its bottom lies.
inline std::optional<Look> read(QPushButton *button) {
    const QImage image = button->grab().toImage();
    if (image.isNull() || image.width() < 16 || image.height() < 8)
        return std::nullopt;
    Look look;
    look.fill = image.pixelColor(6, image.height() / 2);
    const QColor text = button->palette().color(QPalette::ButtonText);
    const double split = distance(look.fill, text) / 2;
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y) {
            if (distance(image.pixelColor(x, y), text) < split) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    if (first < 0)
        return std::nullopt;
    look.leftMargin = first;
    look.rightMargin = image.width() - 1 - last;
    return look;
}

} // namespace ButtonGrab
