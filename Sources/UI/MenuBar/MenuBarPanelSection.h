#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;
class SymbolView;

// A group of rows in a panel: an upper-case caption (which folds the section when it has an
// expansion binding) with an optional trailing view, and the rows, optionally in a light box with
// dividers that reach its edges.
class MenuBarPanelSection : public QWidget {
    Q_OBJECT
public:
    struct Expansion {
        std::function<bool()> isExpanded;
        std::function<void(bool)> setExpanded;
    };

    MenuBarPanelSection(std::optional<QString> title, bool boxed, QWidget *trailing = nullptr,
                        std::optional<Expansion> expansion = std::nullopt, QWidget *parent = nullptr);

    void addRow(QWidget *row);
    // A divider before the next row, across the whole box.
    void addDivider();
    // Removes every row and divider.
    void clearRows();
    void setBoxed(bool boxed);
    bool isBoxed() const { return boxed_; }
    bool isExpanded() const;
    // Replaces the trailing view (none removes it).
    void setTrailing(QWidget *trailing);
    QWidget *trailing() const { return trailing_; }
    QLabel *titleLabel() const { return title_; }
    QWidget *box() const { return box_; }
    // The rows, without dividers, in order.
    QList<QWidget *> rows() const;
    // A tap on the title row.
    void toggle();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateExpansion();

    std::optional<Expansion> expansion_;
    bool boxed_;
    QWidget *titleRow_ = nullptr;
    QLabel *title_ = nullptr;
    SymbolView *chevron_ = nullptr;
    QWidget *trailing_ = nullptr;
    QWidget *box_ = nullptr;
    QVBoxLayout *boxLayout_ = nullptr;
};

// A divider between rows of a boxed section; the box draws its line across its full width.
class MenuBarPanelBoxDivider : public QWidget {
    Q_OBJECT
public:
    explicit MenuBarPanelBoxDivider(QWidget *parent = nullptr);

protected:
    // Outside a section's box it draws its own line.
    void paintEvent(QPaintEvent *event) override;
};
