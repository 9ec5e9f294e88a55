// A floor made for a large screen gives way on a small one however deep the content sits in its
// window; only what a scroll area holds keeps its own, since it scrolls.
#include "UI/Common/ScreenFit.h"

#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(ScreenFitMinimum, EveryFloorInTheWindowGivesWayButWhatAScrollAreaHolds) {
    QWidget window;
    window.setMinimumSize(660, 600);
    // The role's root view between the window and its content, as the application builds it.
    auto *root = new QWidget(&window);
    auto *content = new QWidget(root);
    content->setMinimumSize(660, 600);
    auto *scroll = new QScrollArea(content);
    scroll->setMinimumSize(100, 700);
    auto *scrolled = new QWidget;
    scrolled->setMinimumSize(640, 900);
    scroll->setWidget(scrolled);
    auto *sheet = new QWidget(&window, Qt::Dialog);
    sheet->setMinimumSize(700, 700);

    ScreenFit::fitMinimum(&window, QSize(772, 540));

    EXPECT_EQ(window.minimumSize(), QSize(660, 540));
    EXPECT_EQ(content->minimumSize(), QSize(660, 540)) << "two levels down";
    EXPECT_EQ(scroll->minimumSize(), QSize(100, 540)) << "the scroll area itself";
    EXPECT_EQ(scrolled->minimumSize(), QSize(640, 900)) << "what it scrolls";
    EXPECT_EQ(sheet->minimumSize(), QSize(700, 700)) << "a window of its own";
}

} // namespace
