/*
 * Overrides only the height of the tree's size hint and has layouts ask again after a change.
 */
#include "UI/Common/HeightHintTree.h"

void HeightHintTree::setHeightHint(std::optional<int> height) {
    heightHint_ = height;
    updateGeometry();
}

QSize HeightHintTree::sizeHint() const {
    const QSize own = QTreeWidget::sizeHint();
    return heightHint_ ? QSize(own.width(), *heightHint_) : own;
}
