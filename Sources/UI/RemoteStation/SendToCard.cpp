/*
 * Shows the Backup Station that files go to, or an explanation and a setup button while none is
 * set. Whatever is shown comes from the model: settingsChanged and linkChanged both lead to
 * refresh, which picks the visible parts and fills them. A test runs over several calls: test
 * starts it, the linkChanged handler waits until the link is no longer being checked, and
 * showTestResult writes the answer. testing_ and testedLink_ carry the state between them, and a
 * later, different link hides the answer again.
 */
#include "UI/RemoteStation/SendToCard.h"

#include "Admin/AdminLock.h"
#include "Platform/Clock.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "Records/TimeTexts.h"
#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/RemoteStationTexts.h"
#include "UI/Admin/AdminOnly.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Common/PlainText.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"
#include "UI/RemoteStation/RemoteStationPairSheet.h"
#include "UI/RemoteStation/RemoteStationWindowServices.h"
#include "UI/RemoteStation/RemoteTints.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Plain text is set explicitly, since a label would otherwise guess from the content whether it is
// rich text.
QLabel *caption(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    Tints::setSecondary(label);
    return label;
}

// The "Backup Station" badge: accent-coloured text on a faint accent capsule.
class Badge : public QLabel {
public:
    Badge(const QString &text, QWidget *parent) : QLabel(text, parent) {
        setObjectName(QStringLiteral("roleBadge"));
        setTextFormat(Qt::PlainText);
        setContentsMargins(7, 2, 7, 2);
        Tints::setRelativeFont(this, 0.85, false, true);
        Tints::setTextColor(this, Tints::accent(palette()));
    }

protected:
    void paintEvent(QPaintEvent *event) override {
        {
            // The painter must have ended before QLabel paints, as only one may be active on a
            // widget; the fill goes first to lie beneath the text.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QColor fill = Tints::accent(palette());
            fill.setAlphaF(0.15);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            // Half the height makes the ends full half circles: a badge 20 pixels high gets a
            // radius of 10.
            const double radius = height() / 2.0;
            painter.drawRoundedRect(QRectF(rect()), radius, radius);
        }
        QLabel::paintEvent(event);
    }
};

} // namespace

SendToCard::SendToCard(RemoteStationModel &model, const RemoteStationWindowServices &services,
                       QWidget *parent)
    : Card(nullptr, parent), model_(model), services_(services) {
    setObjectName(QStringLiteral("sendToCard"));
    AdminLock &lock = services_.adminLock();
    // Built without a parent, filled below, and handed to AdminOnly at the end, so the buttons and
    // the details are locked together.
    auto *stack = new QWidget;
    auto *column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *symbol =
        new SymbolView(QStringLiteral("arrow.right.circle"), Tints::secondary(palette()), 14, stack);
    header->addWidget(symbol);
    auto *title = caption(QStringLiteral("Send To"), stack);
    title->setObjectName(QStringLiteral("sendToTitle"));
    Tints::setRelativeFont(title, 0.92, false, true);
    header->addWidget(title);
    badge_ = new Badge(QStringLiteral("Backup Station"), stack);
    header->addWidget(badge_);
    header->addStretch(1);
    setUp_ = new QPushButton(QStringLiteral("Set Up…"), stack);
    setUp_->setObjectName(QStringLiteral("setUp"));
    change_ = new QPushButton(QStringLiteral("Change…"), stack);
    change_->setObjectName(QStringLiteral("change"));
    test_ = new QPushButton(QStringLiteral("Test"), stack);
    test_->setObjectName(QStringLiteral("test"));
    for (QPushButton *button : {setUp_, change_, test_}) {
        // Keeps Return in a dialog from pressing one of these buttons by accident.
        button->setAutoDefault(false);
        header->addWidget(button);
    }
    column->addLayout(header);
    // Set Up and Change open the same sheet; refresh shows only one of them, depending on whether
    // a station is set.
    connect(setUp_, &QPushButton::clicked, this, &SendToCard::openSetup);
    connect(change_, &QPushButton::clicked, this, &SendToCard::openSetup);
    connect(test_, &QPushButton::clicked, this, &SendToCard::test);

    // Takes turns with details_: this is visible without a station, the details with one.
    explanation_ = caption(explanation, stack);
    explanation_->setObjectName(QStringLiteral("pairingExplanation"));
    explanation_->setWordWrap(true);
    column->addWidget(explanation_);

    details_ = new QWidget(stack);
    details_->setObjectName(QStringLiteral("backupStationDetails"));
    auto *grid = new QGridLayout(details_);
    grid->setContentsMargins(4, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    grid->addWidget(caption(QStringLiteral("Computer"), details_), 0, 0, Qt::AlignLeft | Qt::AlignBaseline);
    auto *macRow = new QHBoxLayout;
    macRow->setSpacing(6);
    dot_ = new SymbolView(QStringLiteral("circle.fill"), Tints::gray(), 8, details_);
    dot_->setObjectName(QStringLiteral("linkDot"));
    macRow->addWidget(dot_, 0, Qt::AlignVCenter);
    name_ = new QLabel(details_);
    name_->setObjectName(QStringLiteral("backupStationName"));
    name_->setTextFormat(Qt::PlainText);
    Tints::setRelativeFont(name_, 1.0, false, true);
    macRow->addWidget(name_);
    // The link's state can be a long error text: elided, whole in its tooltip, so that it never
    // widens the page past its buttons.
    auto *link = new ElidedLabel(QString(), details_);
    link->setElideMode(Qt::ElideRight);
    Tints::setSecondary(link);
    link_ = link;
    link_->setObjectName(QStringLiteral("linkText"));
    macRow->addWidget(link_, 1);
    grid->addLayout(macRow, 0, 1, Qt::AlignLeft);
    grid->addWidget(caption(QStringLiteral("Folder"), details_), 1, 0, Qt::AlignLeft | Qt::AlignBaseline);
    folder_ = new ElidedLabel(QString(), details_);
    folder_->setObjectName(QStringLiteral("backupStationFolder"));
    // Shortened at its start, because the end of a path is what tells one folder from another.
    folder_->setElideMode(Qt::ElideLeft);
    folder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Tints::setRelativeFont(folder_, 1.0, false, true);
    grid->addWidget(folder_, 1, 1);
    grid->addWidget(caption(QStringLiteral("As"), details_), 2, 0, Qt::AlignLeft | Qt::AlignBaseline);
    as_ = new ElidedLabel(QString(), details_);
    as_->setObjectName(QStringLiteral("stationLogin"));
    as_->setElideMode(Qt::ElideMiddle);
    Tints::setSecondary(as_);
    grid->addWidget(as_, 2, 1);
    // The values take all the spare width, and the captions keep to what they need.
    grid->setColumnStretch(1, 1);
    column->addWidget(details_);

    // The answer to "Test": the link line alone does not change when the result is the same as
    // before, so a press would seem to do nothing.
    testResult_ = caption(QString(), stack);
    testResult_->setObjectName(QStringLiteral("testResult"));
    testResult_->setWordWrap(true);
    testResult_->hide();
    column->addWidget(testResult_);

    adminOnly_ = new AdminOnly(stack, lock, this);
    layout()->addWidget(adminOnly_);

    const auto update = [this] { refresh(); };
    connect(&model_, &RemoteStationModel::settingsChanged, this, update);
    connect(&model_, &RemoteStationModel::linkChanged, this, update);
    // Connected after update, so refresh has already run for the same signal: the button is
    // enabled again before the answer appears. While a test is running, the first link that is not
    // checking is its answer.
    connect(&model_, &RemoteStationModel::linkChanged, this, [this] {
        if (testing_ && model_.link().kind != RemoteStationModel::Link::Kind::checking)
            showTestResult();
        // A later check or send that found the link otherwise leaves the answer out of date.
        else if (!testing_ && testedLink_ && !(model_.link() == *testedLink_))
            testResult_->hide();
    });
    refresh();
}

// The time is passed in and not read here, so the text depends on its arguments alone.
QString SendToCard::testResultText(const QTime &at, const RemoteStationModel::Link &link) {
    return QStringLiteral("Test at ") + TimeTexts::shortTimeText(at) + QStringLiteral(": ") +
           RemoteStationTexts::linkStatusText(link).text;
}

void SendToCard::showTestResult() {
    // Cleared first: from here on a changed link counts as a later finding, which may hide the
    // answer, and no longer as the answer itself.
    testing_ = false;
    const QDateTime now = services_.clock ? services_.clock->now() : QDateTime::currentDateTime();
    const QString text = testResultText(now.toLocalTime().time(), model_.link());
    // Remembered for comparison. If a test found one state and a later send finds another, the
    // handler in the constructor hides the outdated line; the same state again leaves it standing.
    testedLink_ = model_.link();
    testResult_->setText(text);
    // The station may have been removed while the test was running; its answer is then logged but
    // not shown.
    testResult_->setVisible(model_.settings().backupStation.has_value());
    Log::shared().info(QStringLiteral("remote"), LogEscape::escaped(text));
}

void SendToCard::refresh() {
    const auto &target = model_.settings().backupStation;
    badge_->setVisible(target.has_value());
    setUp_->setVisible(!target);
    change_->setVisible(target.has_value());
    test_->setVisible(target.has_value());
    if (!target)
        testResult_->hide();
    const bool canTest = model_.link().kind != RemoteStationModel::Link::Kind::checking;
    // Has to come before setEnabled, since disabling the button is what would move the focus on.
    if (!canTest && test_->hasFocus()) {
        // A disabled button hands the focus on down the page, to the first field that takes the next
        // key: it waits on the card itself until the test is over, then goes back to the button.
        setFocus(Qt::OtherFocusReason);
        focusParkedFromTest_ = true;
    }
    test_->setEnabled(canTest);
    // The flag is cleared in any case, but the focus goes back only if it is still on the card.
    // Someone who clicked into another field during the test is not pulled out of it, and a button
    // hidden because the station was removed gets none.
    if (canTest && focusParkedFromTest_) {
        focusParkedFromTest_ = false;
        if (hasFocus() && test_->isVisible())
            test_->setFocus(Qt::OtherFocusReason);
    }
    explanation_->setVisible(!target);
    details_->setVisible(target.has_value());
    // The labels keep their old texts here, unseen, because details_ is hidden.
    if (!target)
        return;
    const RemoteStationTexts::LinkStatus status = RemoteStationTexts::linkStatusText(model_.link());
    dot_->setSymbol(QStringLiteral("circle.fill"), RemoteTints::color(status.tint, palette()));
    // Holds the tint itself beside the drawn colour, which also depends on the palette.
    dot_->setProperty("tint", QVariant::fromValue(int(status.tint)));
    name_->setText(target->displayName);
    link_->setText(QStringLiteral("— ") + status.text);
    PlainText::setToolTip(link_, status.text);
    folder_->setText(RemoteStationTexts::folderRowText(*target));
    as_->setText(RemoteStationTexts::asRowText(*target));
}

void SendToCard::openSetup() {
    // Only chooses the log line; the sheet is opened in the same way in both cases.
    const bool paired = model_.settings().backupStation.has_value();
    Log::shared().info(QStringLiteral("remote"), paired ? QStringLiteral("Send To ▸ Change… opened")
                                                        : QStringLiteral("Send To ▸ Set Up… opened"));
    // A second press brings the open sheet to the front, so that there are never two setups at
    // once.
    if (sheet_) {
        sheet_->raise();
        sheet_->activateWindow();
        return;
    }
    sheet_ = new RemoteStationPairSheet(model_, services_, window());
    // The sheet deletes itself on closing, and the check above counts on sheet_ being null from
    // then on. open returns at once, so nothing here waits for the setup to finish.
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->open();
}

void SendToCard::test() {
    const auto &target = model_.settings().backupStation;
    Log::shared().info(QStringLiteral("remote"),
                       QStringLiteral("Test pressed — checking the link to ") +
                           LogEscape::escaped(target ? target->displayName : QString()));
    // Taken before testLink, which may change the link before it returns; the comparison below
    // needs the earlier state.
    const RemoteStationModel::Link before = model_.link();
    // Stays false during testLink, so that a linkChanged sent from within it is not taken for the
    // answer. Such a signal may hide the previous answer, which is why the line is made visible
    // again below.
    testing_ = false;
    model_.testLink();
    // Two outcomes are handled. If the link is now checking, the answer comes later through
    // linkChanged. If it already has a different state, that is the answer and is shown at once.
    // An unchanged link leaves the line as it is.
    if (model_.link().kind == RemoteStationModel::Link::Kind::checking) {
        testing_ = true;
        testResult_->setText(QStringLiteral("Testing the link…"));
        testResult_->setVisible(true);
    } else if (!(model_.link() == before)) {
        showTestResult();
    }
}
