/*
 * Builds a log viewer from Qt widgets and keeps it in step with a little state: the raw lines read
 * from disk, the filter, the copy mark and the open-question flag. The constructor builds the
 * widgets; the log file is first read when the view is shown or reload() is called. User actions
 * and filter setters change the state and then call refresh(), which filters the raw lines again
 * and rewrites buttons, counter and text. Deletion runs from confirmClear() through its dialog to
 * clearLogs() and a reload. Since refresh() uses the widgets without null checks, it must not run
 * before they are built.
 */
#include "QuorUIKit/LogViewerView.h"

#include "Platform/FileRevealer.h"
#include "Platform/FreedesktopFileRevealer.h"
#include "Platform/QtProcessRunner.h"
#include "QuorLog/Log.h"
#include "QuorUIKit/KitSymbols.h"
#include "QuorUIKit/MacLogTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QToolButton *iconButton(const QString &symbol, const QString &toolTip, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    KitSymbols::setButtonSymbol(button, symbol);
    return button;
}

// The one-colour QPalette constructor derives the roles from `window`; the calls after it replace
// those whose derived value is not wanted. Because setColor() is given no colour group, the
// replacements hold for active, inactive and disabled widgets alike.
QPalette schemePalette(KitColorScheme scheme) {
    const bool dark = scheme == KitColorScheme::dark;
    const QColor window = dark ? QColor(0x32, 0x32, 0x32) : QColor(0xec, 0xec, 0xec);
    const QColor base = dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(Qt::white);
    const QColor text = dark ? QColor(0xe6, 0xe6, 0xe6) : QColor(0x1d, 0x1d, 0x1f);
    QPalette palette(window);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::PlaceholderText, dark ? QColor(0x8e, 0x8e, 0x93) : QColor(0x8a, 0x8a, 0x8e));
    return palette;
}

// Writes a colour for a style sheet with its alpha as a fraction of three decimals: pure red at
// alpha 0.4 becomes rgba(255,0,0,0.400). The faded outlines and titles of the level buttons depend
// on that alpha.
QString rgba(const QColor &color) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

QFont headlineFont(QFont font) {
    font.setBold(true);
    return font;
}

} // namespace

// The rows and the content must be made before the closing refresh(), which touches widgets from
// each of them. At that point there are no raw lines, so a new view starts on its empty page.
LogViewerView::LogViewerView(std::optional<QString> overrideURL, QWidget *parent)
    : QWidget(parent), overrideURL_(std::move(overrideURL)) {
    setWindowTitle(tr("Logs"));
    setAutoFillBackground(true);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *controls = new QWidget(this);
    auto *rows = new QVBoxLayout(controls);
    rows->setContentsMargins(12, 12, 12, 12);
    rows->setSpacing(8);
    outer->addWidget(controls);
    rows->addLayout(makeHeaderRow(controls));
    rows->addWidget(makeFilterRow(controls));
    rows->addLayout(makeLevelRow(controls));

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    outer->addWidget(divider);

    outer->addWidget(makeContent(), 1);
    refresh();
}

QHBoxLayout *LogViewerView::makeHeaderRow(QWidget *controls) {
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *title = new QLabel(tr("Log"), controls);
    title->setFont(headlineFont(title->font()));
    header->addWidget(title);
    header->addStretch(1);
    copyButton_ = iconButton(QStringLiteral("doc.on.doc"), tr("Copy all filtered lines"), controls);
    copyButton_->setObjectName(QStringLiteral("copy"));
    connect(copyButton_, &QToolButton::clicked, this, &LogViewerView::copyFilteredLines);
    header->addWidget(copyButton_);

    shareButton_ = iconButton(QStringLiteral("square.and.arrow.up"), QString(), controls);
    shareButton_->setObjectName(QStringLiteral("share"));
    // The button has no action of its own: pressing it opens the menu at once.
    shareButton_->setPopupMode(QToolButton::InstantPopup);
    auto *shareMenu = new QMenu(shareButton_);
    shareMenu->setObjectName(QStringLiteral("shareMenu"));
    QAction *reveal = shareMenu->addAction(tr("Show in File Manager"));
    reveal->setObjectName(QStringLiteral("revealLogFiles"));
    connect(reveal, &QAction::triggered, this, &LogViewerView::revealLogFiles);
    QAction *copyPaths = shareMenu->addAction(tr("Copy file paths"));
    copyPaths->setObjectName(QStringLiteral("copyFilePaths"));
    connect(copyPaths, &QAction::triggered, this, &LogViewerView::copyFilePaths);
    shareButton_->setMenu(shareMenu);
    header->addWidget(shareButton_);

    reloadButton_ = iconButton(QStringLiteral("arrow.clockwise"), tr("Reload from disk"), controls);
    reloadButton_->setObjectName(QStringLiteral("reload"));
    connect(reloadButton_, &QToolButton::clicked, this, &LogViewerView::reload);
    header->addWidget(reloadButton_);

    deleteButton_ = iconButton(QStringLiteral("trash"), tr("Delete this app's log files"), controls);
    deleteButton_->setObjectName(QStringLiteral("delete"));
    connect(deleteButton_, &QToolButton::clicked, this, &LogViewerView::confirmClear);
    header->addWidget(deleteButton_);

    doneButton_ = new QPushButton(tr("Done"), controls);
    doneButton_->setObjectName(QStringLiteral("done"));
    doneButton_->setDefault(true);
    // The action is looked up at the click, so setDismiss() also works after construction. An
    // empty function falls through to closing the top-level window that holds this view.
    connect(doneButton_, &QPushButton::clicked, this, [this] {
        // A copy runs: the owner may set another dismiss action from inside this one.
        if (const std::function<void()> dismiss = dismiss_)
            dismiss();
        else
            window()->close();
    });
    header->addWidget(doneButton_);
    // The default mark on a button answers the keyboard only within a QDialog. These shortcuts
    // make Return and Enter press Done in other windows too, as long as the focus is in this view
    // or a child of it. They go through click(), so they take the same path as the mouse.
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, doneButton_, &QPushButton::click);
    }
    return header;
}

QFrame *LogViewerView::makeFilterRow(QWidget *controls) {
    auto *filterBox = new QFrame(controls);
    filterBox->setObjectName(QStringLiteral("filterRow"));
    // The selector names this one frame, which keeps the rounded background off the label, field
    // and button inside it.
    filterBox->setStyleSheet(
        QStringLiteral("QFrame#filterRow { background: rgba(128,128,128,0.10); border-radius: 8px; }"));
    auto *filterRow = new QHBoxLayout(filterBox);
    filterRow->setContentsMargins(12, 8, 12, 8);
    filterRow->setSpacing(8);
    auto *glass = new QLabel(filterBox);
    KitSymbols::setLabelSymbol(glass, QStringLiteral("magnifyingglass"), 14);
    filterRow->addWidget(glass);
    searchField_ = new QLineEdit(filterBox);
    searchField_->setObjectName(QStringLiteral("filter"));
    searchField_->setPlaceholderText(tr("Filter"));
    searchField_->setFrame(false);
    searchField_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // textChanged is also emitted for changes made by code, so setSearchText() reaches this
    // handler as well as typing does.
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString &text) {
        filter_.searchText = text;
        refresh();
    });
    filterRow->addWidget(searchField_, 1);
    clearSearchButton_ = iconButton(QStringLiteral("xmark.circle.fill"), QString(), filterBox);
    clearSearchButton_->setObjectName(QStringLiteral("clearFilter"));
    connect(clearSearchButton_, &QToolButton::clicked, this, [this] { setSearchText(QString()); });
    filterRow->addWidget(clearSearchButton_);
    return filterBox;
}

QHBoxLayout *LogViewerView::makeLevelRow(QWidget *controls) {
    auto *levelRow = new QHBoxLayout;
    levelRow->setSpacing(8);
    auto *show = new QLabel(tr("Show:"), controls);
    QFont caption2 = show->font();
    // Three points below the label's font but not under 6: 13 gives 10, and 8 gives 6. A font
    // sized in pixels reports -1 here and also ends at 6. The counter takes over the same size.
    caption2.setPointSizeF(std::max(6.0, caption2.pointSizeF() - 3));
    show->setFont(caption2);
    show->setForegroundRole(QPalette::PlaceholderText);
    levelRow->addWidget(show);
    // These three keep their fixed colours whatever the style's level colours are.
    levelToggles_ = {levelToggle(QStringLiteral("Errors"), QColor(Qt::red), &LogViewerFilter::showError),
                     levelToggle(QStringLiteral("Info"), QColor(Qt::blue), &LogViewerFilter::showInfo),
                     levelToggle(QStringLiteral("Debug"), QColor(Qt::gray), &LogViewerFilter::showDebug)};
    for (QToolButton *toggle : levelToggles_)
        levelRow->addWidget(toggle);
    levelRow->addStretch(1);
    counter_ = new QLabel(controls);
    counter_->setObjectName(QStringLiteral("counter"));
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(caption2.pointSizeF());
    counter_->setFont(digits);
    counter_->setForegroundRole(QPalette::PlaceholderText);
    levelRow->addWidget(counter_);
    return levelRow;
}

// Makes the two pages, the empty state and the text view; refresh() chooses between them whenever
// the state changes.
QStackedWidget *LogViewerView::makeContent() {
    content_ = new QStackedWidget(this);
    emptyState_ = new QWidget(content_);
    emptyState_->setObjectName(QStringLiteral("emptyState"));
    auto *empty = new QVBoxLayout(emptyState_);
    empty->setSpacing(12);
    empty->addStretch(1);
    auto *emptyIcon = new QLabel(emptyState_);
    KitSymbols::setLabelSymbol(emptyIcon, QStringLiteral("doc.text"), 48);
    emptyIcon->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    auto *emptyTitle = new QLabel(tr("No Log Lines"), emptyState_);
    emptyTitle->setFont(headlineFont(emptyTitle->font()));
    emptyTitle->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyTitle);
    auto *emptyText = new QLabel(tr("No content in the current log file yet.") + QLatin1Char('\n') +
                                     tr("Restart the app or take an action to generate entries."),
                                 emptyState_);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setForegroundRole(QPalette::PlaceholderText);
    empty->addWidget(emptyText);
    empty->addStretch(1);
    content_->addWidget(emptyState_);
    textView_ = new MacLogTextView(content_);
    content_->addWidget(textView_);
    return content_;
}

LogViewerView::~LogViewerView() = default;

QToolButton *LogViewerView::levelToggle(const QString &title, const QColor &color,
                                        bool LogViewerFilter::*flag) {
    auto *toggle = new QToolButton(this);
    toggle->setObjectName(title);
    toggle->setText(title);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Keeps the full-strength colour on the button, since refresh() works out the faded variants
    // from it each time.
    toggle->setProperty("levelColor", color);
    QFont bold = toggle->font();
    bold.setBold(true);
    toggle->setFont(bold);
    // The filter holds the truth about the level; the click flips it there and the button's look
    // follows in refresh().
    connect(toggle, &QToolButton::clicked, this, [this, flag] {
        filter_.*flag = !(filter_.*flag);
        refresh();
    });
    return toggle;
}

// The style is worked out again here because a parent, and with it an inherited style or palette,
// may have been set since construction. It comes before reload() so that the lines are first drawn
// over the right palette.
void LogViewerView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    applyStyle();
    reload();
}

// The local shared pointer keeps the sink alive while its files are listed, even if the logger
// drops it meanwhile.
QStringList LogViewerView::sinkLogFiles() {
    const std::shared_ptr<RotatingFileLogSink> sink = Log::shared().fileSink();
    return sink ? sink->logFiles() : QStringList();
}

// An override takes precedence even when the sink has files. Without one the sink is asked anew on
// each call, so a sink set up or a file created after construction is picked up.
void LogViewerView::reload() {
    std::optional<QString> file = overrideURL_;
    if (!file) {
        const QStringList files = sinkLogFiles();
        if (!files.isEmpty())
            file = files.first();
    }
    if (!file) {
        rawLines_.clear();
    } else if (std::optional<QStringList> lines = LogViewerLines::read(*file)) {
        rawLines_ = std::move(*lines);
    }
    // Also runs when the read failed and the lines stayed as they were: the share and delete
    // buttons depend on the sink's files, which may have changed.
    refresh();
}

// Takes the text from the raw lines and the filter, not from the text view. The timer is bound to
// this view, so it does not fire once the view is destroyed. With copies at 0 ms and 1000 ms, the
// first timer removes the mark at 1200 ms, and the second finds it gone at 2200 ms.
void LogViewerView::copyFilteredLines() {
    QApplication::clipboard()->setText(LogViewerLines::copiedText(filteredLines()));
    justCopied_ = true;
    refresh();
    // Each copy clears the mark on its own schedule; a later copy does not extend an earlier one.
    QTimer::singleShot(copiedConfirmationMs, this, [this] {
        justCopied_ = false;
        refresh();
    });
}

// Shows one question at a time: while a dialog is open, a further call returns without effect. The
// dialog does not block; its answer arrives in the handler for finished().
void LogViewerView::confirmClear() {
    if (confirmation_)
        return;
    confirmingClear_ = true;
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Delete this app's log files?"),
                                tr("Delete this app's log files?"), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("deleteConfirmation"));
    box->setInformativeText(
        tr("Removes this app's current and rotated log files. Logs belonging to other apps "
           "in the same folder are not affected. This cannot be undone."));
    box->setTextFormat(Qt::PlainText);
    QPushButton *remove = box->addButton(tr("Delete Logs"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("deleteLogs"));
    QPushButton *cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Cancel is both the default and the escape button, so a stray Enter or Escape in the dialog
    // keeps the files.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The box deletes itself after closing, which is why the handler below drops the pointer to
    // it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    confirmation_ = box;
    // The flag and the pointer are reset before clearLogs(), because that call ends in refresh(),
    // which would otherwise leave the delete button disabled. Whatever closed the dialog, the
    // files go only if the remove button was the one clicked.
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        confirmingClear_ = false;
        confirmation_ = nullptr;
        // Deleted later; until then it must not pass for an open dialog.
        box->setObjectName(QString());
        if (box->clickedButton() == remove)
            clearLogs();
        else
            refresh();
    });
    // open() returns at once with the dialog showing; the refresh() after it disables the delete
    // button for as long as the question stands.
    box->open();
    refresh();
}

void LogViewerView::clearLogs() {
    if (const std::shared_ptr<RotatingFileLogSink> sink = Log::shared().fileSink())
        sink->deleteAllFiles();
    // Logged after the deletion, since an entry written to the files beforehand would be deleted
    // with them.
    Log::shared().info(QStringLiteral("log"), QStringLiteral("log cleared by user"));
    reload();
}

// The list is fetched again although the button is disabled without files: they may have gone
// since the last refresh().
void LogViewerView::revealLogFiles() {
    const QStringList files = sinkLogFiles();
    if (files.isEmpty())
        return;
    // The default is created on first use, so a revealer set earlier is kept, and setting a null
    // one brings the default back at the next call.
    if (!revealer_)
        revealer_ = std::make_shared<FreedesktopFileRevealer>(std::make_shared<QtProcessRunner>());
    // The files share one folder: revealing the current one shows its rotated siblings beside it. The
    // revealer is held for the call, should its owner swap it meanwhile.
    const std::shared_ptr<FileRevealer> revealer = revealer_;
    revealer->reveal(files.first());
}

// One path per line; with no files the clipboard keeps what it had.
void LogViewerView::copyFilePaths() {
    const QStringList files = sinkLogFiles();
    if (!files.isEmpty())
        QApplication::clipboard()->setText(files.join(QLatin1Char('\n')));
}

// The comparison matters because QLineEdit::setText() moves the cursor to the end and drops the
// undo history even for equal text. When the text does differ, the textChanged handler has already
// updated the filter, and the two closing lines merely repeat that; they do the work when the
// field already held the text.
void LogViewerView::setSearchText(const QString &text) {
    if (searchField_->text() != text)
        searchField_->setText(text);
    filter_.searchText = text;
    refresh();
}

// Like its two siblings below, it writes the filter directly; refresh() then brings the matching
// level button into line.
void LogViewerView::setShowError(bool on) {
    filter_.showError = on;
    refresh();
}

void LogViewerView::setShowInfo(bool on) {
    filter_.showInfo = on;
    refresh();
}

void LogViewerView::setShowDebug(bool on) {
    filter_.showDebug = on;
    refresh();
}

// The leading :: picks the free function, which this member would otherwise hide. The style has to
// be stored first, because applyStyle() and refresh() both look it up again through
// logViewerStyle().
void LogViewerView::setLogViewerStyle(const LogViewerStyle &style) {
    ::setLogViewerStyle(this, style);
    applyStyle();
    refresh();
}

void LogViewerView::setDismiss(std::function<void()> dismiss) {
    dismiss_ = std::move(dismiss);
}

void LogViewerView::setRevealer(std::shared_ptr<FileRevealer> revealer) {
    revealer_ = std::move(revealer);
}

// Starts from the scheme's, the parent's or the application's palette, not from the view's own.
// The view's palette still holds what an earlier style put there, so a tint removed later would
// stay visible.
void LogViewerView::applyStyle() {
    const LogViewerStyle style = logViewerStyle(this);
    const QWidget *parent = parentWidget();
    QPalette palette = style.colorScheme ? schemePalette(*style.colorScheme)
                                         : (parent ? parent->palette() : QApplication::palette());
    // The view fills itself with the Window role, so the background goes there. Without an
    // override it takes the Base colour of the palette just chosen, which for a forced dark scheme
    // is the dark one.
    palette.setColor(QPalette::Window, style.background.value_or(palette.color(QPalette::Base)));
    if (style.tint) {
        palette.setColor(QPalette::Highlight, *style.tint);
        palette.setColor(QPalette::Button, *style.tint);
    }
    setPalette(palette);
}

// Derives the whole display from the current state and reads no log lines from disk, so it can be
// called after each change, however small.
void LogViewerView::refresh() {
    const QStringList shown = filteredLines();
    const QStringList files = sinkLogFiles();

    copyButton_->setEnabled(!shown.isEmpty());
    KitSymbols::setButtonSymbol(copyButton_,
                                justCopied_ ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    shareButton_->setEnabled(!files.isEmpty());
    // Disabled while the question is open as well, so the button agrees with the guard in
    // confirmClear().
    deleteButton_->setEnabled(!files.isEmpty() && !confirmingClear_);
    clearSearchButton_->setVisible(!filter_.searchText.isEmpty());

    // The order must match that of levelToggles_: errors, info, debug. A new level needs an entry
    // in both, as the loop runs over the buttons and indexes this array.
    const bool flags[] = {filter_.showError, filter_.showInfo, filter_.showDebug};
    for (int i = 0; i < levelToggles_.size(); ++i) {
        QToolButton *toggle = levelToggles_[i];
        const bool on = flags[i];
        const QColor color = toggle->property("levelColor").value<QColor>();
        QColor faded = color;
        faded.setAlphaF(0.6);
        QColor outline = color;
        outline.setAlphaF(on ? 1.0 : 0.4);
        toggle->setChecked(on);
        toggle->setProperty("on", on);
        const QString symbol = on ? QStringLiteral("checkmark") : QStringLiteral("eye.slash");
        KitSymbols::setButtonSymbol(toggle, symbol);
        // Without a theme icon the stand-in character goes before the title.
        toggle->setText(KitSymbols::icon(symbol).isNull()
                            ? KitSymbols::fallbackGlyph(symbol) + QLatin1Char(' ') + toggle->objectName()
                            : toggle->objectName());
        // For the red button, on gives an opaque red outline and fill with white text. Off gives
        // the outline rgba(255,0,0,0.400), no fill, and text in rgba(255,0,0,0.600).
        toggle->setStyleSheet(QStringLiteral("QToolButton { padding: 4px 8px; border-radius: 12px; "
                                             "border: 1px solid %1; background: %2; color: %3; }")
                                  .arg(rgba(outline), on ? rgba(color) : QStringLiteral("transparent"),
                                       on ? QStringLiteral("white") : rgba(faded)));
    }

    counter_->setText(LogViewerLines::counterText(shown.size(), rawLines_.size()));

    // The raw lines decide, not the filtered ones. If a search hides all of 40 lines, the text
    // view stays up with nothing in it, and the empty state does not wrongly claim that the log
    // has no content.
    if (rawLines_.isEmpty()) {
        content_->setCurrentWidget(emptyState_);
    } else {
        content_->setCurrentWidget(textView_);
        // The level colours are looked up on each refresh, so a changed style reaches the text
        // view with the next one.
        const LogViewerStyle style = logViewerStyle(this);
        textView_->showLines(shown, autoTail_, style.resolvedErrorColor(), style.resolvedInfoColor(),
                             style.resolvedDebugColor());
    }
}
