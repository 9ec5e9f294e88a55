/*
 * Checks a folder picker row, tap-to-toggle rows, a disclosure group and a padded surface, first
 * through static rules that need no window and then through shown widgets. The interactive tests
 * bind a widget to a local variable through KitBinding, send mouse clicks and read the variable
 * back, so both directions of the binding are covered. Widgets are shown, and where needed their
 * layouts activated, before any geometry is compared, because Qt works out layout lazily. Several
 * tests end by passing the widget to KitGrab::save, so that call has to come after the state it is
 * meant to capture.
 */
#include "KitGrab.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WidgetTree.h"

#include "Platform/FakeFileRevealer.h"
#include "QuorUIKit/FolderPickerWithReveal.h"
#include "QuorUIKit/LegibleSurface.h"
#include "QuorUIKit/TappableDisclosureGroup.h"
#include "QuorUIKit/ToggleOnTap.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

// Covers the two static halves of the picker: shownPath turns a stored path into label text, with
// a dash standing for an empty one, and chosenPath turns a chooser result into an optional path.
TEST(FolderPickerRules, ShownAndChosenPaths) {
    EXPECT_EQ(FolderPickerWithReveal::shownPath(QString()), QStringLiteral("\u2014"));
    EXPECT_EQ(FolderPickerWithReveal::shownPath(QStringLiteral("/srv/photos")),
              QStringLiteral("/srv/photos"));

    // The result has two ways of being empty: nullopt stands for an error and an empty list for
    // closing without a choice. Both must give no path, which importCompleted relies on to leave
    // the bound folder alone.
    const struct {
        const char *name;
        std::optional<QList<QUrl>> result;
        std::optional<QString> path;
    } cases[] = {
        {"error", std::nullopt, std::nullopt},
        {"nothing chosen", QList<QUrl>(), std::nullopt},
        {"trailing slash dropped", QList<QUrl>{QUrl(QStringLiteral("file:///srv/photos/"))},
         QStringLiteral("/srv/photos")},
        {"percent-decoded", QList<QUrl>{QUrl(QStringLiteral("file:///srv/My%20Photos"))},
         QStringLiteral("/srv/My Photos")},
        {"first of several", QList<QUrl>{QUrl::fromLocalFile("/a"), QUrl::fromLocalFile("/b")},
         QStringLiteral("/a")},
        {"root stays", QList<QUrl>{QUrl::fromLocalFile("/")}, QStringLiteral("/")},
        {"not a local file", QList<QUrl>{QUrl(QStringLiteral("https://example.invalid/x"))}, std::nullopt},
    };
    // The root case guards the slash trimming: "/srv/photos/" loses its last slash, but "/" must
    // not shrink to an empty string, which would read as no folder at all.
    for (const auto &c : cases)
        EXPECT_EQ(FolderPickerWithReveal::chosenPath(c.result), c.path) << c.name;
}

class FolderPicker : public TempHomeTest {};

TEST_F(FolderPicker, ChooseRevealAndElide) {
    QString folder;
    // The picker is bound to the address of folder, so folder has to be declared first and outlive
    // the picker.
    FolderPickerWithReveal picker(QStringLiteral("Archive folder"), KitBinding<QString>::to(&folder));
    auto revealer = std::make_shared<FakeFileRevealer>();
    picker.setRevealer(revealer);
    picker.resize(420, 60);
    picker.show();

    auto *reveal = WidgetTree::findWithText<QPushButton>(&picker, QStringLiteral("Reveal"));
    auto *choose = WidgetTree::findWithText<QPushButton>(&picker, QStringLiteral("Choose\u2026"));
    auto *path = picker.findChild<QLabel *>(QStringLiteral("path"));
    EXPECT_EQ(path->text(), QStringLiteral("\u2014"));
    EXPECT_FALSE(reveal->isEnabled());
    EXPECT_TRUE(choose->isEnabled());

    // The chooser offers folders only, one at a time; closing it without a choice changes nothing.
    QTest::mouseClick(choose, Qt::LeftButton);
    // An assertion that stops the test, because importer() is dereferenced on the next lines.
    ASSERT_TRUE(picker.showImporter());
    EXPECT_EQ(picker.importer()->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(picker.importer()->testOption(QFileDialog::ShowDirsOnly));
    picker.importer()->reject();
    // Lets events queued by the rejection run before the picker's state is read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(picker.showImporter());
    EXPECT_TRUE(folder.isEmpty());

    // The name is long on purpose: the 420 pixel row cannot show the whole path, so the label has
    // to elide it. The slash makes this two folder levels, and the last one ends in "level".
    const QString chosen =
        home.filePath(QStringLiteral("a rather long folder name for the row/with another level"));
    QDir().mkpath(chosen);
    // Hands over the result directly instead of driving the dialog. The extra slash at the end
    // must be gone from the bound folder, which is compared with the path without it.
    picker.importCompleted(QList<QUrl>{QUrl::fromLocalFile(chosen + QLatin1Char('/'))});
    EXPECT_EQ(folder, chosen);
    EXPECT_TRUE(reveal->isEnabled());
    // Eliding affects the label alone. The start "/" and the end "level" survive around the
    // ellipsis, while folder keeps the full path, and that full path is what Reveal passes on
    // below.
    const QString shown = path->text();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << "elided in the middle: " << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("level")));
    EXPECT_TRUE(shown.startsWith(QLatin1Char('/')));

    picker.importCompleted(std::nullopt);
    EXPECT_EQ(folder, chosen) << "an error leaves the old path";

    QTest::mouseClick(reveal, Qt::LeftButton);
    EXPECT_EQ(revealer->revealed(), QStringList{chosen});

    // The owner changes the path: the row shows it; a missing folder is still handed over.
    folder = QStringLiteral("/nowhere/at/all");
    // The folder variable is a plain QString, so assigning to it tells the picker nothing;
    // refresh() makes the row read it again.
    picker.refresh();
    EXPECT_EQ(path->text(), folder);
    QTest::mouseClick(reveal, Qt::LeftButton);
    EXPECT_EQ(revealer->revealed().last(), folder);
    KitGrab::save(picker, "folder-picker");
}

TEST(ToggleOnTap, AClickAnywhereInTheRowFlipsTheFlag) {
    bool flag = false;
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->addWidget(new QLabel(QStringLiteral("Short")));
    rowLayout->addStretch(1);
    // Adding the row to the window's layout also makes it a child of the window, which then
    // deletes it.
    column->addWidget(row);
    ToggleOnTap::toggleOnTap(row, KitBinding<bool>::to(&flag));
    window.resize(400, 60);
    window.show();

    ASSERT_GT(row->width(), 300) << "the row spans the width";
    // Ten pixels from the right edge lies in the stretch, well away from the short label.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 10, row->height() / 2));
    EXPECT_TRUE(flag) << "empty space beside the label";
    // This click is delivered to the label, not to the row, so the row has to react to clicks that
    // land on its children too.
    QTest::mouseClick(row->findChild<QLabel *>(), Qt::LeftButton);
    EXPECT_FALSE(flag) << "two taps bring it back";
    QTest::mouseClick(row, Qt::RightButton);
    EXPECT_FALSE(flag) << "only the primary button taps";
}

TEST(TappableDisclosureGroup, HeaderTogglesAndChevronPlacement) {
    EXPECT_EQ(TappableDisclosureGroupStyle::chevronRotation(true), 90);
    EXPECT_EQ(TappableDisclosureGroupStyle::chevronRotation(false), 0);
    using Part = TappableDisclosureGroupStyle::HeaderPart;
    // The header has three slots. Trailing placement puts the label in slot 0 and the chevron in
    // slot 2; a default-built style starts with the chevron.
    const auto trailing =
        TappableDisclosureGroupStyle{TappableDisclosureGroupStyle::ChevronPlacement::trailing}.headerOrder();
    EXPECT_EQ(trailing.parts[0], Part::label);
    EXPECT_EQ(trailing.parts[2], Part::chevron);
    EXPECT_EQ(TappableDisclosureGroupStyle{}.headerOrder().parts[0], Part::chevron);

    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *content = new QLabel(QStringLiteral("Details"));
    auto *group = new TappableDisclosureGroup(new QLabel(QStringLiteral("More")), content);
    column->addWidget(group);
    column->addStretch(1);
    window.resize(360, 200);
    window.show();

    EXPECT_FALSE(content->isVisibleTo(&window)) << "collapsed: the content is not there";
    // The chevron and header pointers are fetched once and used again after the style changes, so
    // the group has to rearrange these widgets and not replace them.
    QWidget *chevron = group->chevron();
    EXPECT_LT(chevron->geometry().left(), 20) << "leading: the chevron stands before the label";

    // A click on the empty space of the header row opens the group.
    QAbstractButton *header = group->header();
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(header->width() - 30, header->height() / 2));
    EXPECT_TRUE(group->isExpanded());
    EXPECT_TRUE(content->isVisibleTo(&window));
    EXPECT_EQ(group->chevronRotation(), 90);
    // Expanding changes the layout, but new sizes are computed later unless asked for. Without
    // this call the width could still be the one from before the click.
    window.layout()->activate();
    EXPECT_EQ(content->width(), group->width()) << "the content spans the full width";
    EXPECT_EQ(content->x(), 0);
    KitGrab::save(window, "disclosure-group");

    group->setDisclosureStyle({TappableDisclosureGroupStyle::ChevronPlacement::trailing});
    window.layout()->activate();
    // The header lays out its own children, so it needs activating after the window has given it
    // its final size.
    group->header()->layout()->activate();
    EXPECT_GT(chevron->geometry().right(), header->width() - 20) << "trailing: at the far end";

    // The owner may hold the flag.
    bool expanded = false;
    // The group is open at this point and the bound flag is false, so binding alone must close it.
    // The click after that has to write true into the flag.
    group->setExpandedBinding(KitBinding<bool>::to(&expanded));
    EXPECT_FALSE(content->isVisibleTo(&window));
    QTest::mouseClick(header, Qt::LeftButton);
    EXPECT_TRUE(expanded);
}

TEST(LegibleSurface, ShapesPaddingAndPicture) {
    const QRectF rect(0, 0, 100, 40);
    EXPECT_EQ(LegibleSurfaceShape::card(0).path(rect).boundingRect(), rect);
    EXPECT_EQ(LegibleSurfaceShape::card(12).path(rect).boundingRect(), rect);
    // With radius 12 the corner arc is centred on (12, 12). The point (1, 1) is about 15.6 away,
    // so it falls outside, though the bounding box is still the full rectangle.
    EXPECT_FALSE(LegibleSurfaceShape::card(12).path(rect).contains(QPointF(1, 1))) << "rounded corner";
    EXPECT_TRUE(LegibleSurfaceShape::card(0).path(rect).contains(QPointF(1, 1)));
    // A capsule 40 high has end radius 20. The point (4, 4) is about 22.6 from the centre (20, 20)
    // and so outside, while (50, 2) lies below the straight top edge and is inside.
    EXPECT_FALSE(LegibleSurfaceShape::capsule().path(rect).contains(QPointF(4, 4)));
    EXPECT_TRUE(LegibleSurfaceShape::capsule().path(rect).contains(QPointF(50, 2)));
    // A radius that is not a number acts like 0, giving square corners.
    EXPECT_TRUE(LegibleSurfaceShape::card(std::nan("")).path(rect).contains(QPointF(1, 1)));

    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(LegibleSurface::paddingPixels(0), 0);
    EXPECT_EQ(LegibleSurface::paddingPixels(8.4), 8);
    EXPECT_EQ(LegibleSurface::paddingPixels(-3), 0);
    EXPECT_EQ(LegibleSurface::paddingPixels(std::nan("")), 0);
    // Infinity gives 0, but a huge finite value such as 1e300 is capped at 10000. The two are
    // handled differently, so a plain clamp would not pass.
    EXPECT_EQ(LegibleSurface::paddingPixels(inf), 0);
    EXPECT_EQ(LegibleSurface::paddingPixels(1e300), 10000);
    EXPECT_LT(LegibleSurface::fillColor(Qt::white).alphaF(), 1.0) << "translucent";

    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *text = new QLabel(QStringLiteral("Readable on any background"));
    column->addWidget(text);
    // The text is already in the column when it is wrapped. The surface must take over its layout
    // slot and become its parent, or the text would be laid out twice.
    LegibleSurface *surface = legibleSurface(text, LegibleSurfaceShape::card(10), 12);
    EXPECT_EQ(column->indexOf(surface), 0) << "the surface takes the content's place";
    window.show();
    window.layout()->activate();
    EXPECT_EQ(text->parentWidget(), surface);
    EXPECT_EQ(text->geometry().topLeft(), QPoint(12, 12));
    // Padding of 12 on both sides makes the surface 24 wider than the text.
    EXPECT_EQ(surface->width(), text->width() + 24);

    LegibleSurface flush(new QLabel(QStringLiteral("x")), LegibleSurfaceShape::capsule(), 0);
    flush.show();
    EXPECT_EQ(flush.content()->geometry(), flush.rect()) << "no padding: the surface covers the content";
    KitGrab::save(window, "legible-surface");
}
