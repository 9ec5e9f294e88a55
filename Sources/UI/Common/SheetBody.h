#pragma once

#include <QScrollArea>

class QVBoxLayout;

// The part of a sheet above its row of buttons: its words and fields, in a column that scrolls when
// the sheet is held smaller than they need (a screen too small for the sheet, a large scale), so that
// the sheet never lays its own words over each other and its buttons stay in sight. To the sheet's
// layout it asks for the height its words need at the width it is given, so a sheet sizes itself to
// them where the screen has room.
class SheetBody : public QScrollArea {
    Q_OBJECT
public:
    explicit SheetBody(QWidget *parent = nullptr);

    // A sheet's two columns: its own, which takes the body and then the row of buttons, and the
    // body's, which takes everything above the buttons.
    struct Layout {
        QVBoxLayout *sheet;
        QVBoxLayout *column;
    };
    // Gives the sheet its layout with a body in it, in the margins and spacing every sheet has.
    static Layout layOut(QWidget *sheet);

    // The column the sheet's content goes in.
    QVBoxLayout *column() const { return column_; }
    // Scrolls the least that brings the widget into sight, laid out as it stands now: what a step ends
    // with must not wait below the fold of a sheet held small.
    void bringIntoSight(QWidget *widget);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // Only a few lines: below what its content needs, it scrolls.
    QSize minimumSizeHint() const override;

private:
    QVBoxLayout *column_;
};
