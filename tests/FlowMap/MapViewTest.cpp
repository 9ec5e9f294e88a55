// The map on screen (offscreen platform): click areas, the bubble and its buttons, Esc, the
// Animation menu, the overflow line and the frame timer that runs only while something moves.
#include "App/FlowMap/FlowOutcome.h"
#include "UI/FlowMap/EscapeKeyCatcher.h"
#include "UI/FlowMap/InfoBubble.h"
#include "UI/FlowMap/TransferFlowMapView.h"

#include "FlowMapFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Records the key presses that reach it.
class KeyRecorder : public QWidget {
public:
    // In order of arrival, with modifier keys as entries of their own.
    QList<int> keys;

protected:
    // The base class isn't called, so the press stays accepted and goes no further. A key missing
    // from the list was therefore taken before it got to this widget.
    void keyPressEvent(QKeyEvent *event) override { keys << event->key(); }
};

// Puts a real view on the rig's clock, delays, defaults and motion setting, so that tests can
// click real widgets and still decide when time passes. Tests set the inputs, show the view and
// then go through its hit areas.
class MapView : public ::testing::Test {
protected:
    MapRig rig;
    int runs = 0;
    // What the node's action answers when it runs. While this is empty the action never answers
    // and its bubble stays at work. It isn't cleared after use, so later runs give the same answer
    // until a test sets another.
    std::optional<FlowOutcome> nextOutcome;
    // Declared after the rig so that it is destroyed before it: the view's callbacks capture this
    // fixture and write to the rig.
    std::unique_ptr<TransferFlowMapView> view;
    FlowServer server;

    void SetUp() override {
        TransferFlowMap::Callbacks callbacks;
        callbacks.onInfo = [this](const QString &name) { rig.infos << name; };
        // The server gets no action, any other node gets the folder action. Its help holds markup
        // on purpose, for the test that tooltips show it as text.
        callbacks.action = [this](const QString &id) -> std::optional<FlowAction> {
            if (id == QLatin1String("server"))
                return std::nullopt;
            FlowAction action;
            action.label = QStringLiteral("Show in File Manager");
            action.systemImage = QStringLiteral("folder");
            action.help = QStringLiteral("Show <b>/srv</b> in the file manager");
            // The answer is given inside the call, before run returns, so the map has to cope with
            // an action that is finished at once.
            action.run = [this](const FlowAction::Completion &done) {
                ++runs;
                if (nextOutcome)
                    done(*nextOutcome);
            };
            return action;
        };
        view = std::make_unique<TransferFlowMapView>(
            callbacks, TransferFlowMap::Services{rig.clock, rig.delays, rig.defaults, rig.motion});
        // The width fixes the numbers used below: two stations in 480 are centred at 120 and 360.
        view->resize(480, 300);
        server.name = QStringLiteral("Archive");
        server.detail = QStringLiteral("Studio — the Backup Station\n/srv/Archive\nreachable");
        server.status = FlowStation::Status::ok;
    }

    // Areas are found by object name, the node's id after a fixed prefix. Null means that the node
    // can't be clicked, which click() checks before it uses the pointer.
    QAbstractButton *hit(const QString &id) const {
        for (QAbstractButton *area : view->hitAreas()) {
            if (area->objectName() == QStringLiteral("hit:") + id)
                return area;
        }
        return nullptr;
    }
    // Events are processed after the click so that posted work is done before the test looks at
    // the result. A failed assertion in here ends this helper, not the test that called it.
    void click(QAbstractButton *area) {
        ASSERT_TRUE(area);
        QTest::mouseClick(area, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(MapView, ClickAreasOnlyForNodesWithDetail) {
    FlowStation quiet = station(QStringLiteral("quiet"));
    quiet.detail.clear();
    view->setInputs(server, {station(QStringLiteral("a")), quiet});
    view->show();
    QCoreApplication::processEvents();
    QStringList names;
    for (QAbstractButton *area : view->hitAreas())
        names << area->objectName();
    // The order counts as well: stations first, the server last. The station without detail has no
    // area at all.
    EXPECT_EQ(names, (QStringList{QStringLiteral("hit:a"), QStringLiteral("hit:server")}));
    EXPECT_EQ(hit(QStringLiteral("a"))->geometry(), QRect(120 - 35, 197 + 4 - 35, 70, 70));
    EXPECT_EQ(hit(QStringLiteral("a"))->accessibleName(), QStringLiteral("a, OK"));
    EXPECT_EQ(hit(QStringLiteral("server"))->accessibleName(), QStringLiteral("Archive, OK"));
    // The height comes from the one row of nodes, not from the view, which was made 300 tall.
    EXPECT_EQ(view->mapArea()->height(), 243);

    // Without stations only the Backup Station can be clicked, and only with a detail.
    FlowServer bare;
    bare.name = QStringLiteral("Choose…");
    view->setInputs(bare, {});
    EXPECT_TRUE(view->hitAreas().isEmpty());
}

TEST_F(MapView, StationTextsAreShownAsPlainText) {
    FlowStation odd = station(QStringLiteral("odd"));
    odd.name = QStringLiteral("<b>Front</b>");
    odd.detail = QStringLiteral("<img src=x> — sends here\n<a href=\"file:///\">last</a>");
    view->setInputs(server, {odd});
    view->show();
    QCoreApplication::processEvents();
    const QString tip = hit(QStringLiteral("odd"))->toolTip();
    // A Qt tooltip that looks like HTML is drawn as HTML, so the detail must be escaped there. The
    // bubble's labels are set to plain text instead and must get the text unescaped, or the user
    // would read the entities.
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;img src=x&gt;")));
    EXPECT_FALSE(tip.contains(QStringLiteral("<img")));
    EXPECT_FALSE(tip.contains(QStringLiteral("<a ")));

    click(hit(QStringLiteral("odd")));
    ASSERT_TRUE(view->bubbleWidget());
    const QList<QLabel *> rows = view->bubbleWidget()->rows();
    ASSERT_EQ(rows.size(), 2);
    for (QLabel *row : rows)
        EXPECT_EQ(row->textFormat(), Qt::PlainText);
    EXPECT_EQ(rows[0]->text(), QStringLiteral("<img src=x> — sends here"));
    const QList<QPushButton *> buttons = view->bubbleWidget()->buttons();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_TRUE(buttons[0]->toolTip().contains(QStringLiteral("&lt;b&gt;/srv&lt;/b&gt;")));
    EXPECT_EQ(buttons[0]->property("symbol").toString(), QStringLiteral("folder"));
}

// One click on a node opens its bubble, a click on another node moves the bubble there, and a
// second click on the same node closes it.
TEST_F(MapView, ClicksOpenReplaceAndCloseTheBubble) {
    view->setInputs(server, {station(QStringLiteral("a")), station(QStringLiteral("b"))});
    view->show();
    QCoreApplication::processEvents();

    click(hit(QStringLiteral("a")));
    ASSERT_TRUE(view->map().bubble());
    EXPECT_EQ(view->map().bubble()->id, QStringLiteral("a"));
    ASSERT_TRUE(view->bubbleWidget());
    EXPECT_TRUE(view->bubbleWidget()->isVisible());
    // Placed under the node: anchor (120, 236), centred and kept inside the map.
    const QSize size = view->bubbleWidget()->bubbleSize(300);
    // The widget is larger than the bubble by the shadow's margin on each side, so the margin is
    // taken off before size and place are compared.
    const QRect drawn =
        view->bubbleWidget()->geometry().adjusted(InfoBubble::shadowMargin, InfoBubble::shadowMargin,
                                                  -InfoBubble::shadowMargin, -InfoBubble::shadowMargin);
    EXPECT_EQ(drawn.size(), size);
    // Centred under x 120 and stopped at the left edge: a bubble 200 wide starts at 20, one 260
    // wide would start at -10 and is held at 0.
    EXPECT_EQ(drawn.left(), std::max(120 - size.width() / 2, 0));

    click(hit(QStringLiteral("b")));
    EXPECT_EQ(view->map().bubble()->id, QStringLiteral("b"));
    EXPECT_EQ(rig.infos, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    click(hit(QStringLiteral("b")));
    EXPECT_FALSE(view->map().bubble());

    // A click on the empty map closes it; so does a click on the bubble itself.
    click(hit(QStringLiteral("server")));
    ASSERT_TRUE(view->map().bubble());
    // The point is left of the click areas, the nearest of which starts at x 85, so the press goes
    // to the map itself.
    QTest::mouseClick(view->mapArea(), Qt::LeftButton, {}, QPoint(5, 230));
    EXPECT_FALSE(view->map().bubble());
    click(hit(QStringLiteral("a")));
    QTest::mouseClick(view->bubbleWidget(), Qt::LeftButton, {}, QPoint(30, 20));
    EXPECT_FALSE(view->map().bubble());
}

// Esc is caught for the whole application, so the presses go to a second window here. The catcher
// must be in place only while a bubble is open; otherwise it would take Esc away from other
// windows.
TEST_F(MapView, EscClosesAnOpenBubbleOnly) {
    KeyRecorder other;
    other.show();
    view->setInputs(server, {station(QStringLiteral("a"))});
    view->show();
    QCoreApplication::processEvents();

    EXPECT_FALSE(view->escapeCatcher().isInstalled());
    QTest::keyClick(&other, Qt::Key_Escape);
    EXPECT_EQ(other.keys, QList<int>{Qt::Key_Escape});

    click(hit(QStringLiteral("a")));
    EXPECT_TRUE(view->escapeCatcher().isInstalled());
    // QTest presses Shift as a key of its own before Esc. That is the entry the other window
    // records, while Esc closes the bubble in spite of the modifier.
    QTest::keyClick(&other, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_FALSE(view->map().bubble());
    // Swallowed: the other window saw the Shift key only.
    EXPECT_EQ(other.keys.count(Qt::Key_Escape), 1);
    EXPECT_EQ(other.keys.last(), Qt::Key_Shift);
    EXPECT_FALSE(view->escapeCatcher().isInstalled());
    QTest::keyClick(&other, Qt::Key_Escape);
    EXPECT_EQ(other.keys.count(Qt::Key_Escape), 2);

    // Held down, every repeat reaches the catcher while a bubble is open.
    int escapes = 0;
    EscapeKeyCatcher catcher;
    catcher.setOnEscape([&escapes] { ++escapes; });
    catcher.setActive(true);
    // Switching it on twice must count for no more than once: three presses give 3 and not 6, and
    // a single switch off below is enough to stop it.
    catcher.setActive(true);
    for (int i = 0; i < 3; ++i) {
        // Built by hand to set the last argument, which marks the press as an automatic repeat of
        // a held key.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(&other, &repeat);
    }
    EXPECT_EQ(escapes, 3);
    catcher.setActive(false);
    QTest::sendKeyEvent(QTest::Press, &other, Qt::Key_Escape, QString(), Qt::NoModifier);
    EXPECT_EQ(escapes, 3);
}

TEST_F(MapView, ActionButtonRunsWithSpinnerAndShowsOutcome) {
    view->setInputs(server, {station(QStringLiteral("a"))});
    view->show();
    QCoreApplication::processEvents();
    click(hit(QStringLiteral("a")));
    QList<QPushButton *> buttons = view->bubbleWidget()->buttons();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("Show in File Manager"));

    // No outcome is set yet, so the action starts and never answers. That holds the bubble in its
    // working state, with the button disabled and one spinner, for as long as the checks need it.
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(view->map().bubble()->working);
    buttons = view->bubbleWidget()->buttons();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_FALSE(buttons[0]->isEnabled());
    EXPECT_EQ(view->bubbleWidget()->spinnerCount(), 1);

    // A failure shows its text in red under the text; the button is back.
    view->map().closeBubble();
    // The bubble was closed first because this click would otherwise close the open one instead of
    // opening a fresh one that isn't working.
    click(hit(QStringLiteral("a")));
    nextOutcome = FlowOutcome::failed(QStringLiteral("The folder isn’t there: /srv"));
    QTest::mouseClick(view->bubbleWidget()->buttons()[0], Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->bubbleWidget()->messageLabel());
    EXPECT_EQ(view->bubbleWidget()->messageLabel()->text(), QStringLiteral("The folder isn’t there: /srv"));
    EXPECT_TRUE(view->bubbleWidget()->buttons()[0]->isEnabled());
    EXPECT_EQ(view->bubbleWidget()->spinnerCount(), 0);

    // An offer replaces the node's action with the offered ones under an orange note.
    FlowAction browse;
    browse.label = QStringLiteral("Browse over SSH");
    browse.systemImage = QStringLiteral("list.bullet.rectangle");
    nextOutcome = FlowOutcome::offer(QStringLiteral("Studio has File Sharing off."), {browse});
    // No new click on the node is needed: the failure left the bubble open with its button
    // enabled, and the same button now gets the next outcome.
    QTest::mouseClick(view->bubbleWidget()->buttons()[0], Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->bubbleWidget()->noteLabel());
    EXPECT_EQ(view->bubbleWidget()->noteLabel()->text(), QStringLiteral("Studio has File Sharing off."));
    buttons = view->bubbleWidget()->buttons();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("Browse over SSH"));

    // Done closes it.
    view->map().closeBubble();
    click(hit(QStringLiteral("a")));
    nextOutcome = FlowOutcome::done();
    QTest::mouseClick(view->bubbleWidget()->buttons()[0], Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->map().bubble());
}

// The text is split at line breaks. The first row is the name in semibold, the rows between are
// secondary, and the last takes the colour of the status: red for a problem.
TEST(InfoBubbleView, RowsSpinnersAndColours) {
    InfoBubble bubble;
    FlowMapColors colors = FlowMapColors::fromPalette(bubble.palette());
    FlowAction action;
    action.label = QStringLiteral("Show in File Manager");
    InfoBubble::Content content;
    content.text = QStringLiteral("Main Images — a folder on this computer\n/srv/main\nnot there");
    content.status = FlowStation::Status::problem;
    content.action = action;
    content.working = true;
    content.note = QStringLiteral("Couldn’t find main.");
    content.offered = {};
    bubble.setContent(content, colors);
    ASSERT_EQ(bubble.rows().size(), 3);
    EXPECT_EQ(bubble.rows()[0]->font().weight(), QFont::DemiBold);
    EXPECT_EQ(bubble.rows()[1]->palette().color(QPalette::WindowText), colors.secondaryLabel);
    EXPECT_EQ(bubble.rows()[2]->palette().color(QPalette::WindowText), colors.red);
    // Each row of buttons shows its own spinner while working, even an empty offer row.
    EXPECT_EQ(bubble.spinnerCount(), 2);
    EXPECT_FALSE(bubble.buttons()[0]->isEnabled());

    content = {};
    content.text = QStringLiteral("One line");
    content.status = FlowStation::Status::problem;
    bubble.setContent(content, colors);
    ASSERT_EQ(bubble.rows().size(), 1);
    // A single row is first and last at once, and the name wins: it keeps the label colour in
    // spite of the problem status.
    EXPECT_EQ(bubble.rows()[0]->palette().color(QPalette::WindowText), colors.label);
    EXPECT_TRUE(bubble.buttons().isEmpty());

    content.text = QStringLiteral("Two\n");
    content.status = FlowStation::Status::off;
    bubble.setContent(content, colors);
    ASSERT_EQ(bubble.rows().size(), 2);
    // The break at the end still makes a second row, an empty one. It counts as the last row and
    // so takes the colour for off, the secondary colour at half strength.
    EXPECT_TRUE(bubble.rows()[1]->text().isEmpty());
    EXPECT_EQ(bubble.rows()[1]->palette().color(QPalette::WindowText),
              FlowMapColors::withOpacity(colors.secondaryLabel, 0.5));

    // Never wider than the limit.
    content.text = QString(400, QLatin1Char('x'));
    bubble.setContent(content, colors);
    // A word of 400 letters has no place to break, so its natural width is far beyond the limit
    // and the limit itself comes back.
    EXPECT_EQ(bubble.bubbleSize(300).width(), 300);
    EXPECT_LT(bubble.bubbleSize(120).width(), 121);
}

TEST_F(MapView, OverflowLineAndAnimationMenu) {
    QList<FlowStation> twelve;
    for (int i = 0; i < 12; ++i)
        twelve << station(QString::number(i));
    view->setInputs(server, twelve);
    view->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->overflowLabel()->isVisible());
    // Of the twelve stations eight are drawn, which leaves 4 for the line. The nine click areas
    // are those eight and the server. Exactly eight stations leave nothing over, and the line goes
    // away.
    EXPECT_EQ(view->overflowLabel()->text(), QStringLiteral("+4 more stations not drawn"));
    EXPECT_EQ(view->hitAreas().size(), 9);
    view->setInputs(server, twelve.mid(0, 8));
    EXPECT_FALSE(view->overflowLabel()->isVisible());

    // Made without a parent, so the test owns the menu and deletes it.
    std::unique_ptr<QMenu> menu(view->makeContextMenu(nullptr));
    QStringList titles;
    QAction *pulley = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        // Text, symbol and check mark go into one string, so a single comparison covers all three
        // and the order. Arrow Trail is the one checked before any style has been chosen.
        titles << action->text() + QLatin1Char('|') + action->property("symbol").toString() +
                      (action->isChecked() ? QStringLiteral("|on") : QString());
        if (action->text() == QLatin1String("Pulley"))
            pulley = action;
    }
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("Pulley|circle.circle"), QStringLiteral("Arrows|arrow.up.forward"),
                           QStringLiteral("Short Arrow|arrow.up"), QStringLiteral("Files|doc"),
                           QStringLiteral("Dots|ellipsis"), QStringLiteral("Arrow Trail|chevron.up.2|on")}));
    ASSERT_TRUE(pulley);
    pulley->trigger();
    // Choosing an entry stores the style under its key, and the map's tooltip has to follow the
    // new style at once.
    EXPECT_EQ(rig.defaults->stringForKey(TransferFlowMap::styleKey), QStringLiteral("pulley"));
    EXPECT_EQ(view->mapArea()->toolTip(), view->map().explanation());
}

// The timer depends on two things together: the view is on screen, and something on the map moves.
// The steps below take away one at a time.
TEST_F(MapView, FrameTimerRunsOnlyWhileSomethingMoves) {
    view->setInputs(server, {station(QStringLiteral("a"))});
    // Not on screen: no frames even with a busy station.
    view->setInputs(server, {station(QStringLiteral("a"), FlowStation::Way::collected, true)});
    EXPECT_FALSE(view->frameTimer().isActive());

    view->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->frameTimer().isActive());
    EXPECT_EQ(view->frameTimer().interval(), TransferFlowMapView::frameIntervalMs);

    // The run ends: frames go on while its glyphs finish, then stop.
    view->setInputs(server, {station(QStringLiteral("a"))});
    EXPECT_TRUE(view->frameTimer().isActive());
    // The glyphs need 2500 on the rig's clock to finish after the run has ended. One short of that
    // the timer must still run, and at exactly 2500 it must stop.
    rig.advance(2499);
    EXPECT_TRUE(view->frameTimer().isActive());
    rig.advance(1);
    EXPECT_FALSE(view->frameTimer().isActive());

    // Reduce Motion: a busy station does not pulse, so nothing asks for frames.
    rig.motion->set(true);
    view->setInputs(server, {station(QStringLiteral("a"), FlowStation::Way::collected, true)});
    EXPECT_FALSE(view->frameTimer().isActive());
    rig.motion->set(false);
    // No new inputs are set here: the view has to react to the changed preference itself and start
    // the frames for the station that is still busy.
    EXPECT_TRUE(view->frameTimer().isActive());

    view->hide();
    EXPECT_FALSE(view->frameTimer().isActive());
    // Hiding also drops what was in motion, so nothing old is left to go on when the view is shown
    // again.
    EXPECT_TRUE(view->map().live().isEmpty());
}
