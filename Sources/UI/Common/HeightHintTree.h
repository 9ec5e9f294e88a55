#pragma once

#include <QTreeWidget>

#include <optional>

// A tree whose owner can say what height it asks for: a list that takes whatever height is left
// over, down to a few rows, asks for those few rows and grows from there. A list that asks for no
// height at all (an ignored size policy) is counted as none where a column works its height out from
// its width, and the words under it are then laid over it.
class HeightHintTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit HeightHintTree(QWidget *parent = nullptr) : QTreeWidget(parent) {}

    // The height asked for from now on; none: the tree's own.
    void setHeightHint(std::optional<int> height);

    QSize sizeHint() const override;

private:
    std::optional<int> heightHint_;
};
