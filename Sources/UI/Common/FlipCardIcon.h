#pragma once

#include "UI/Common/CardFace.h"
#include "UI/Common/FlipCard.h"

// A card icon of a fixed size that turns between two pictures; it never changes height.
class FlipCardIcon : public FlipCard {
    Q_OBJECT
public:
    FlipCardIcon(bool flipped, const QSizeF &size, const CardFace::Content &front,
                 const CardFace::Content &back, QWidget *parent = nullptr);
};
