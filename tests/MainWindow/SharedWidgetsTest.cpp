// The shared widgets on screen (offscreen): the row that wraps, pill tabs, collapsible sections, the busy
// line's timing, the flip card, the committing field's focus rules, the focus guard and the outside-click
// commit, and plain-text tooltips.
#include "UI/Admin/AdminCheckAlert.h"
#include "UI/Common/BusyStatusLine.h"
#include "UI/Common/Card.h"
#include "UI/Common/CardFace.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Common/FlipCard.h"
#include "UI/Common/FlipCardIcon.h"
#include "UI/Common/FlowRow.h"
#include "UI/Common/HoverCircleButtonStyle.h"
#include "UI/Common/NoInitialFocus.h"
#include "UI/Common/NumberField.h"
#include "UI/Common/PillTabs.h"
#include "UI/Common/PlainText.h"
#include "UI/Common/ReduceMotion.h"
#include "UI/Common/SettingsSection.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/TitleRoom.h"
#include "UI/Common/WrappingCheckBox.h"
#include "UI/MainWindow/EndEditingOnOutsideClick.h"
#include "UI/MainWindow/ScheduleTimeSheet.h"
#include "UI/Shares/ShareLoginDialog.h"

#include "QtPrinters.h"
#include "WidgetTree.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A dialog narrower than its title had the title cut by the window manager ("Can't cha… role now"):
// every dialog is at least as wide as its whole title in bold with room for the frame's buttons. It
// is that wide as it is handed to the window manager, not a moment later: the window manager could
// still place it at the narrower size and give that back, below the dialog's minimum.
TEST(TitleRoomView, dialogsAreWideEnoughForTheirTitles) {
    // Installed before the first open(), because the first size check runs with no event in
    // between and would read the unwidened sizes otherwise.
    TitleRoom::watchDialogs();
    const QString roleTitle = QStringLiteral("Can't change the role now");
    // The dialogs live on the heap and delete themselves on close, so the close() in the last loop
    // is what frees this one. open() returns at once, where exec() would block, and that lets the
    // dialogs stand open together.
    auto *role = new QMessageBox(QMessageBox::Warning, roleTitle, roleTitle, QMessageBox::Ok);
    role->setAttribute(Qt::WA_DeleteOnClose);
    role->open();
    auto *sheet = new ScheduleTimeSheet(
        QTime(2, 30), [](int, int) {}, QStringLiteral("Send to the Backup Station every day at:"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    MountLoginQuestion question;
    question.shareURL = QStringLiteral("smb://nas/photos");
    question.needsUser = true;
    question.needsPassword = true;
    question.canRemember = true;
    auto *login = new ShareLoginDialog(question);
    login->setAttribute(Qt::WA_DeleteOnClose);
    login->open();
    const QList<QWidget *> dialogs{
        AdminCheckAlert::show(nullptr, QStringLiteral("No polkit agent answered.")), role, sheet, login};
    // The least width the test accepts: the title measured in the dialog's own font made bold,
    // plus 100 pixels. A title that measures 180 in bold asks for a dialog of at least 280.
    const auto titleRoom = [](QWidget *dialog) {
        QFont bold = dialog->font();
        bold.setBold(true);
        return QFontMetrics(bold).horizontalAdvance(dialog->windowTitle()) + 100;
    };
    // Before any event runs: each was shown at that size.
    QHash<QWidget *, QSize> shownAt;
    for (QWidget *dialog : dialogs) {
        EXPECT_GE(dialog->width(), titleRoom(dialog)) << dialog->windowTitle().toStdString();
        // The size is kept per dialog so that the second loop can tell a late resize from a size
        // that was right from the start.
        shownAt.insert(dialog, dialog->size());
    }
    // Several rounds, because handling one event can post another, such as a new layout request,
    // and a late resize has to get its chance to happen.
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    for (QWidget *dialog : dialogs) {
        EXPECT_GE(dialog->width(), titleRoom(dialog)) << dialog->windowTitle().toStdString();
        EXPECT_EQ(dialog->size(), shownAt.value(dialog))
            << dialog->windowTitle().toStdString() << " kept its size";
        // A width below the dialog's own minimum would mean the platform's answer had overruled
        // the constraint. The height is held against the layout's hint instead.
        EXPECT_GE(dialog->width(), dialog->minimumWidth());
        EXPECT_GE(dialog->height(), dialog->minimumSizeHint().height());
        dialog->close();
    }
}

// A row of controls given less width than one line of them goes on to further lines: nothing past
// the row's edge, nothing over another, and the height it asks for at a width is what it uses there.
// A control wider than the whole row gets the row's width, and a box whose words wrap takes the lines
// they need.
TEST(FlowRowView, goesOnToFurtherLinesWhereTheWidthRunsOut) {
    QWidget row;
    auto *flow = new FlowRow(&row, 14, 6);
    auto *box =
        new WrappingCheckBox(QStringLiteral("Automatically run backup every day at scheduled time:"), &row);
    flow->addWidget(box);
    for (const QString &text :
         {QStringLiteral("10:00"), QStringLiteral("Change Time…"), QStringLiteral("Turn Off")})
        flow->addWidget(new QPushButton(text, &row));
    // Measured once shown: the style sizes a control only then.
    row.show();
    QApplication::processEvents();
    // The width at which all four controls fit side by side. The cases are built around it, so
    // they hold whatever font and style are in use.
    const int oneLine = flow->sizeHint().width();
    struct Case {
        int width;
        bool oneLine;
    };
    // Two pixels to spare keep one line and two too few force a break. At the box's own width
    // nothing fits beside it, and at half of that the box itself has to wrap its words.
    for (const Case &c : {Case{oneLine + 2, true}, Case{oneLine - 2, false},
                          Case{box->sizeHint().width(), false}, Case{box->sizeHint().width() / 2, false}}) {
        SCOPED_TRACE(c.width);
        const int height = flow->heightForWidth(c.width);
        row.resize(c.width, height);
        // The layout is given its rectangle directly, so the controls are placed at once and their
        // geometry can be read without waiting for an event.
        flow->setGeometry(row.rect());
        QList<int> tops;
        QList<QRect> placed;
        for (int i = 0; i < flow->count(); ++i) {
            const QRect place = flow->itemAt(i)->geometry();
            EXPECT_TRUE(row.rect().contains(place)) << i;
            for (const QRect &other : placed)
                EXPECT_FALSE(place.intersects(other)) << i;
            placed << place;
            // A control at the left edge begins a line, so tops holds one entry per line. With
            // controls at left 0, 300, 0 and 90 it gets two entries. The first control counts
            // wherever it stands.
            if (i == 0 || place.left() == 0)
                tops << place.top();
        }
        EXPECT_EQ(tops.size() == 1, c.oneLine) << tops.size() << " lines";
        // The box was added first, so it is the first placed. Its height must be the one its words
        // need at the width it really got, not at its ideal width.
        EXPECT_EQ(placed.first().height(), box->heightForWidth(placed.first().width()));
        // QRect::bottom() names the last row of pixels inside the rectangle, hence the 1 added
        // below: a control at top 0 with height 30 has bottom() 29 but uses 30.
        int bottom = 0;
        for (const QRect &place : placed)
            bottom = std::max(bottom, place.bottom() + 1);
        EXPECT_GE(height, bottom);
        // The answer may exceed the lowest control by at most 6, so a height that counted a whole
        // line too many fails here.
        EXPECT_LE(height, bottom + 6);
    }
}

TEST(PillTabsView, pillsInOrderAndClickSelects) {
    PillTabs tabs;
    tabs.setItems({{0, QStringLiteral("Main")}, {1, QStringLiteral("Advanced")}});
    tabs.show();
    // Attached after the items are set and the tabs are shown, so the count of exactly one belongs
    // to the click alone.
    QSignalSpy changed(&tabs, &PillTabs::selectionChanged);
    ASSERT_EQ(tabs.pills().size(), 2);
    EXPECT_TRUE(tabs.pill(0)->isChecked());
    QTest::mouseClick(tabs.pill(1), Qt::LeftButton);
    EXPECT_EQ(tabs.selection(), 1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().first().toInt(), 1);
    EXPECT_TRUE(tabs.pill(1)->isChecked());
    EXPECT_FALSE(tabs.pill(0)->isChecked());
    // The bar keeps its ideal size.
    EXPECT_EQ(tabs.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    // The list is replaced while 1 is selected and still contains 1. The selection must not fall
    // back to the first pill, which is where a fresh set of items starts.
    tabs.setItems(
        {{0, QStringLiteral("Main")}, {1, QStringLiteral("Advanced")}, {2, QStringLiteral("Diagnostics")}});
    EXPECT_EQ(tabs.pills().last()->text(), QStringLiteral("Diagnostics"));
    EXPECT_TRUE(tabs.pill(1)->isChecked()) << "the selection survives new items";
}

TEST(SettingsSectionView, fixedAndCollapsible) {
    // Created without a parent: a label that is nobody's child stays hidden, so its being visible
    // below shows that the section took it in.
    auto *content = new QLabel(QStringLiteral("body"));
    SettingsSection fixed(QStringLiteral("Logs"), QStringLiteral("doc.text"), std::nullopt,
                          new QLabel(QStringLiteral("s")), content);
    fixed.show();
    EXPECT_FALSE(fixed.isCollapsible());
    EXPECT_EQ(fixed.headerButton(), nullptr);
    EXPECT_TRUE(content->isVisible());
    EXPECT_TRUE(fixed.heading()->toolTip().isEmpty());

    // Declared before the section that captures it by reference, so it is still alive when the
    // section is destroyed.
    bool open = false;
    auto *summary = new QLabel(QStringLiteral("Last: Today"));
    auto *body = new QLabel(QStringLiteral("list"));
    // The section reads and writes its open state through this pair of functions, so the caller
    // holds the state. Summary and body take turns: the summary shows while closed, the body while
    // open.
    SettingsSection collapsible(
        QStringLiteral("Recent Backups"), QStringLiteral("clock.arrow.circlepath"),
        SettingsSection::Expansion{[&] { return open; }, [&](bool value) { open = value; }}, summary, body);
    collapsible.show();
    EXPECT_FALSE(body->isVisible());
    EXPECT_TRUE(summary->isVisible());
    EXPECT_EQ(collapsible.headerButton()->toolTip(), QStringLiteral("Show"));
    EXPECT_EQ(collapsible.headerButton()->chevron()->rotation(), 0);
    EXPECT_EQ(collapsible.headerButton()->chevron()->symbol(), QStringLiteral("chevron.right"));
    // The click has to go the whole way: through the setter into open, and from there to the body,
    // the summary, the tooltip and the chevron's angle.
    QTest::mouseClick(collapsible.headerButton(), Qt::LeftButton);
    EXPECT_TRUE(open);
    EXPECT_TRUE(body->isVisible());
    EXPECT_FALSE(summary->isVisible());
    EXPECT_EQ(collapsible.headerButton()->toolTip(), QStringLiteral("Hide"));
    EXPECT_EQ(collapsible.headerButton()->chevron()->rotation(), 90);
}

TEST(BusyStatusLineView, followsTheWorkFromItsFirstShowing) {
    // Time is a plain number moved by hand, so the hide is reached without waiting and the
    // expected times are exact.
    qint64 now = 0;
    BusyStatusLine line;
    line.setClock([&] { return now; });
    line.setBusy(true);
    // Set before the first showing, 3 is only the starting point. The later change to 4 is what
    // counts as a success.
    line.setSuccessToken(3);
    EXPECT_FALSE(line.state().shown()) << "nothing is followed before the line appears";
    line.show();
    EXPECT_TRUE(line.state().shown());
    EXPECT_FALSE(line.state().check()) << "the initial success token is not a success";
    EXPECT_TRUE(line.indicator()->isVisible());
    now = 200;
    line.setBusy(false);
    // Work that ends at 200 leaves the line up until 800, so a short job does not make it flash.
    EXPECT_EQ(line.state().hideAt(), 800);
    now = 800;
    // Moving the number fires no timer, so the due hide is run by hand.
    line.runDueHide();
    EXPECT_FALSE(line.state().shown());
    // The provider is shared by the whole process, so it is put back right after the one call that
    // needs it. The bounce is decided inside setSuccessToken, which is why the state can be read
    // after the reset.
    ReduceMotion::setProvider([] { return true; });
    line.setSuccessToken(4);
    ReduceMotion::setProvider(nullptr);
    EXPECT_TRUE(line.state().check());
    EXPECT_EQ(line.state().bounce(), 0) << "no bounce with Reduce Motion";
    EXPECT_EQ(line.indicator()->property("symbol").toString(), QStringLiteral("checkmark.circle.fill"));
    line.setText(QStringLiteral("Backing up…"));
    EXPECT_EQ(line.text(), QStringLiteral("Backing up…"));
}

TEST(FlipCardView, heightFollowsTheFaceThatIsUp) {
    // The faces get different heights, 80 and 120, so the card's size hint alone tells which of
    // them is up.
    auto *front = new QWidget;
    front->setFixedHeight(80);
    auto *back = new QWidget;
    back->setMinimumHeight(120);
    FlipCard card(false, std::nullopt, front, back);
    card.resize(200, card.sizeHint().height());
    EXPECT_EQ(card.sizeHint().height(), 80);
    // The card is never shown, so isVisible() would be false for both faces. isVisibleTo() asks
    // whether the face would be visible if the card were.
    EXPECT_TRUE(front->isVisibleTo(&card));
    EXPECT_FALSE(back->isVisibleTo(&card));
    card.setFlipped(true);
    EXPECT_EQ(card.sizeHint().height(), 120);
    EXPECT_TRUE(back->isVisibleTo(&card)) << "a card off screen turns at once";
    EXPECT_FALSE(front->isVisibleTo(&card));

    FlipCardIcon icon(false, QSizeF(18, 18), nullptr, nullptr);
    EXPECT_EQ(icon.size(), QSize(18, 18));
    icon.setFlipped(true);
    EXPECT_EQ(icon.size(), QSize(18, 18)) << "the icon never changes size";
}

TEST(CommitFieldView, outsideChangesWaitWhileEditing) {
    // Declared before the window in each of these tests: a field reads it while the window closes.
    qint64 stored = 10;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new NumberField([&] { return stored; }, [&](qint64 value) { stored = value; }, 0, 1440);
    auto *other = new QPushButton(QStringLiteral("other"));
    layout->addWidget(field);
    layout->addWidget(other);
    window.show();
    // A widget has the keyboard focus only while its window is active, so without this the field
    // would not count as being edited.
    QApplication::setActiveWindow(&window);
    EXPECT_EQ(field->text(), QStringLiteral("10"));
    EXPECT_EQ(field->width(), CommitField::fieldWidth);
    field->setFocus();
    field->setText(QStringLiteral("33"));
    // A change from outside arrives in the middle of typing. The field is told of it but keeps 33
    // until it loses the focus.
    stored = 20;
    field->storedValueChanged();
    EXPECT_EQ(field->text(), QStringLiteral("33")) << "the typed text stays while the field has the focus";
    other->setFocus();
    EXPECT_EQ(stored, 33) << "losing the focus commits and overwrites the outside change";
    // With the focus elsewhere the same notice takes effect at once, and 25 replaces the 33 just
    // committed.
    stored = 25;
    field->storedValueChanged();
    EXPECT_EQ(field->text(), QStringLiteral("25"));
}

TEST(NoInitialFocusView, noFieldIsEditingWhenTheWindowShows) {
    qint64 stored = 1;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new NumberField([&] { return stored; }, [&](qint64 value) { stored = value; }, 0, 9);
    layout->addWidget(field);
    new NoInitialFocus(&window);
    // The focus is asked for before showing and again after activation, so the guard has to undo a
    // request that comes on either side of the show.
    field->setFocus();
    // Started before show(), so it can only read more than the window's own time on screen.
    QElapsedTimer sinceShown;
    sinceShown.start();
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    QTest::qWait(600);
    EXPECT_FALSE(field->hasFocus());
    // A field clicked into after the checks keeps its focus. A loaded machine may run a check's timer
    // late: past the window's early time, a check leaves the focus alone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sinceShown.elapsed() > NoInitialFocus::lateLimitMs; }, 60000));
    field->setFocus();
    QTest::qWait(100);
    EXPECT_TRUE(field->hasFocus());
}

TEST(EndEditingOnOutsideClickView, aClickOutsideCommitsTheField) {
    EndEditingOnOutsideClick::install();
    EXPECT_TRUE(EndEditingOnOutsideClick::isInstalled());
    qint64 stored = 1;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new NumberField([&] { return stored; }, [&](qint64 value) { stored = value; }, 0, 99);
    auto *label = new QLabel(QStringLiteral("space"));
    // mouseClick without a position hits the widget's centre, and the height makes the label a
    // clear target away from the field.
    label->setMinimumHeight(40);
    layout->addWidget(field);
    layout->addWidget(label);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    field->setText(QStringLiteral("42"));
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_TRUE(field->hasFocus()) << "a click inside keeps editing";
    // A QLabel takes no focus when clicked, so the field loses its focus through the installed
    // handler and not through Qt's usual passing on.
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(stored, 42);
}

TEST(PlainTextTooltips, markupShowsAsTyped) {
    // Qt reads a tooltip that looks like markup as rich text, so "<b>Studio</b>" would lose its
    // tags. The comparison is with the text the reader sees, not with the string stored on the
    // widget.
    QLabel label;
    for (const QString &text : {QStringLiteral("<b>Studio</b> & <i>Co</i>"), QStringLiteral("plain & simple"),
                                QStringLiteral("a < b")}) {
        PlainText::setToolTip(&label, text);
        EXPECT_EQ(WidgetTree::shownToolTip(&label), text);
    }
    // In a Qt button text a single & marks the shortcut letter and is not drawn. Doubled, it shows
    // as one.
    EXPECT_EQ(PlainText::buttonText(QStringLiteral("R&D")), QStringLiteral("R&&D"));
}

TEST(HoverCircleBodyView, onlyTheCirclePresses) {
    HoverCircleBody button(QStringLiteral("xmark"), HoverCircleButtonStyle{22, QColor(Qt::red)});
    button.show();
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    // The corner lies within the 22 pixel square but about 14 from its centre at (11, 11), beyond
    // the radius of 11, so it must not press. The second click is on the centre itself.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(11, 11));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(button.property("symbol").toString(), QStringLiteral("xmark"));
}

TEST(ElidedLabelView, keepsTheWholeTextAndShortensInTheMiddle) {
    ElidedLabel label(QStringLiteral("/Users/me/Pictures/Capture/2026/March/Shoot 14"));
    label.resize(80, 20);
    EXPECT_EQ(label.text(), QStringLiteral("/Users/me/Pictures/Capture/2026/March/Shoot 14"));
    // 0x2026 is the code of the ellipsis character and has nothing to do with the digits 2026 in
    // the path. With the first and last characters still there, the cut must lie between them.
    EXPECT_TRUE(label.shownText().contains(QChar(0x2026)));
    EXPECT_TRUE(label.shownText().startsWith(QLatin1Char('/')));
    EXPECT_TRUE(label.shownText().endsWith(QLatin1Char('4')));
}

} // namespace
