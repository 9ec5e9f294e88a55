/*
 * Gives both faces and the card one fixed size, so turning leaves the surrounding layout alone.
 */
#include "UI/Common/FlipCardIcon.h"

FlipCardIcon::FlipCardIcon(bool flipped, const QSizeF &size, const CardFace::Content &front,
                           const CardFace::Content &back, QWidget *parent)
    : FlipCard(flipped, std::nullopt, new CardFace(size, front), new CardFace(size, back), parent) {
    setFixedSize(size.toSize());
}
