/*
 * Shows a filtered, live copy of a shared log buffer in a list, with controls for level, category,
 * search and following. Filter changes call rebuild() at once, while buffer changes are gathered
 * into one queued rebuild(). That function filters the buffer into shown_, hands the result to the
 * list model, refreshes the category box and the count, and then either scrolls to the end or
 * restores the old position. Copying everything filters the buffer anew, whereas copying a
 * selection reads shown_, whose rows match the list.
 */
#include "QuorUIKit/LogConsoleView.h"

#include "QuorLog/Log.h"
#include "QuorUIKit/LogRow.h"

#include <QAbstractListModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

// Flat list model over its own copy of the filtered entries. Each update is a full reset, which
// drops the selection and makes rebuild() responsible for the scroll position.
class LogConsoleView::Model : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setEntries(const QList<LogEntry> &entries) {
        beginResetModel();
        entries_ = entries;
        endResetModel();
    }

    int rowCount(const QModelIndex &parent) const override {
        // Rows have no children, so a valid parent must report zero.
        return parent.isValid() ? 0 : int(entries_.size());
    }

    QVariant data(const QModelIndex &index, int role) const override {
        if (!index.isValid() || index.row() >= entries_.size())
            return {};
        const LogEntry &entry = entries_.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return LogRow::text(entry);
        case Qt::ForegroundRole:
            return LogRow::color(entry.level, QApplication::palette());
        case Qt::FontRole:
            return LogRow::font();
        default:
            return {};
        }
    }

private:
    QList<LogEntry> entries_;
};

namespace {

// A one-line label that shortens its text in the middle when it does not fit.
class MiddleElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A plain label would demand the width of its whole text; the small fixed minimum lets the
    // layout squeeze it, and painting then shortens the text.
    QSize minimumSizeHint() const override { return QSize(20, QLabel::minimumSizeHint().height()); }

protected:
    // The shortening happens only while painting, so text() keeps the full path and a wider label
    // shows more of it again.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(contentsRect(), int(alignment()), shown);
    }
};

QString countFormat() {
    return QObject::tr("%1 of %2 lines");
}

} // namespace

// The sink must not be null: the connection and the first rebuild() both use it. The level starts
// at the shared logger's current minimum, so opening the console does not change what is logged.
LogConsoleView::LogConsoleView(std::shared_ptr<MemoryLogSink> sink, std::optional<QString> filePath,
                               QWidget *parent)
    : QWidget(parent), sink_(std::move(sink)), filePath_(std::move(filePath)),
      minLevel_(Log::shared().minimumLevel()) {
    // A folder is opened itself; for a file, the folder that contains it is opened.
    revealer_ = [](const QString &path) {
        const QFileInfo info(path);
        QDesktopServices::openUrl(QUrl::fromLocalFile(info.isDir() ? path : info.absolutePath()));
    };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto *toolbar = new QHBoxLayout;
    toolbar->setSpacing(8);
    levelBox_ = new QComboBox(this);
    // The raw value travels with each item, so the handler below recovers the level without
    // depending on the displayed name.
    for (const LogLevel level : LogLevels::allCases())
        levelBox_->addItem(LogLevels::displayName(level), LogLevels::rawValue(level));
    levelBox_->setCurrentIndex(LogLevels::allCases().indexOf(minLevel_));
    levelBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The activated signal comes only from the user's choice, so the setCurrentIndex() in
    // chooseLevel() does not call back into this handler.
    connect(levelBox_, &QComboBox::activated, this, [this](int index) {
        if (const auto level = LogLevels::fromRawValue(levelBox_->itemData(index).toLongLong()))
            chooseLevel(*level);
    });
    toolbar->addWidget(levelBox_);

    categoryBox_ = new QComboBox(this);
    categoryBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Here too the signal matters: refreshCategories() refills the box and moves its index during
    // every rebuild(), which must not count as choosing a category.
    connect(categoryBox_, &QComboBox::activated, this,
            [this](int index) { setCategory(categoryBox_->itemText(index)); });
    toolbar->addWidget(categoryBox_);

    searchField_ = new QLineEdit(this);
    searchField_->setPlaceholderText(tr("Filter"));
    searchField_->setMinimumWidth(120);
    searchField_->setClearButtonEnabled(true);
    // textEdited is not emitted by setText(), so setSearch() can write to the field without being
    // called again.
    connect(searchField_, &QLineEdit::textEdited, this, &LogConsoleView::setSearch);
    toolbar->addWidget(searchField_);

    autoscrollBox_ = new QCheckBox(tr("Auto-scroll"), this);
    autoscrollBox_->setChecked(autoscroll_);
    connect(autoscrollBox_, &QCheckBox::toggled, this, &LogConsoleView::setAutoscroll);
    toolbar->addWidget(autoscrollBox_);
    toolbar->addStretch(1);

    auto *copyButton = new QPushButton(tr("Copy All"), this);
    connect(copyButton, &QPushButton::clicked, this, &LogConsoleView::copyAll);
    toolbar->addWidget(copyButton);
    auto *clearButton = new QPushButton(tr("Clear"), this);
    connect(clearButton, &QPushButton::clicked, this, [this] { sink_->clear(); });
    toolbar->addWidget(clearButton);
    if (filePath_) {
        revealButton_ = new QPushButton(tr("Reveal"), this);
        connect(revealButton_, &QPushButton::clicked, this, &LogConsoleView::reveal);
        toolbar->addWidget(revealButton_);
    }
    layout->addLayout(toolbar);

    model_ = new Model(this);
    list_ = new QListView(this);
    list_->setModel(model_);
    list_->setUniformItemSizes(false);
    list_->setWordWrap(true);
    list_->setLayoutMode(QListView::Batched);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setStyleSheet(
        QStringLiteral("QListView { background: palette(base); border: 1px solid palette(mid); "
                       "border-radius: 5px; padding: 6px; }"));
    // Selected rows are copied as their lines.
    auto *copySelection = new QAction(list_);
    copySelection->setShortcut(QKeySequence::Copy);
    // The shortcut acts only while the list has the focus, so the search field keeps its own copy
    // shortcut.
    copySelection->setShortcutContext(Qt::WidgetShortcut);
    connect(copySelection, &QAction::triggered, this, [this] {
        QModelIndexList rows = list_->selectionModel()->selectedRows();
        // The selection may list rows in the order they were picked; sorting puts the copied lines
        // back in list order.
        std::sort(rows.begin(), rows.end());
        QList<LogEntry> picked;
        for (const QModelIndex &row : rows)
            picked.append(shown_.value(row.row()));
        QGuiApplication::clipboard()->setText(MemoryLogSink::text(picked));
    });
    list_->addAction(copySelection);
    layout->addWidget(list_, 1);

    auto *status = new QHBoxLayout;
    QFont caption = font();
    // Two points smaller than the normal font but at least 6: 13 gives 11. A font sized in pixels
    // reports -1 and so also ends at 6.
    caption.setPointSizeF(std::max(6.0, caption.pointSizeF() - 2));
    countLabel_ = new QLabel(this);
    countLabel_->setFont(caption);
    countLabel_->setForegroundRole(QPalette::PlaceholderText);
    status->addWidget(countLabel_);
    if (filePath_) {
        status->addStretch(1);
        pathLabel_ = new MiddleElidedLabel(*filePath_, this);
        pathLabel_->setFont(caption);
        pathLabel_->setForegroundRole(QPalette::PlaceholderText);
        pathLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The path's length is left out of the width calculation, so a long path does not widen
        // the console.
        pathLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        status->addWidget(pathLabel_, 1);
    }
    layout->addLayout(status);

    // An append into a full buffer changes it twice (added, then trimmed); the view follows once.
    connect(sink_.get(), &MemoryLogSink::entriesChanged, this, [this] {
        if (rebuildPending_)
            return;
        rebuildPending_ = true;
        // Queued with this view as context, so the call is dropped if the view is destroyed first.
        // Signals that arrive before it runs return early above, and a burst of them costs one
        // rebuild.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before rebuilding, so that a change signalled during the rebuild queues
                // another one.
                rebuildPending_ = false;
                rebuild();
            },
            Qt::QueuedConnection);
    });
    // Fills the list at once but does not scroll, since shownOnce_ is still false; showEvent()
    // does that later.
    rebuild();
}

LogConsoleView::~LogConsoleView() = default;

// All three conditions must hold. The level passes when its number is not above the chosen one,
// and the search text may occur in either the message or the category.
bool LogConsoleView::matches(const LogEntry &entry) const {
    if (int(entry.level) > int(minLevel_))
        return false;
    // "All" is a marker meaning no restriction. It must stay the same string that categories()
    // puts first, because the box passes its item text directly to setCategory().
    if (category_ != QLatin1String("All") && entry.category != category_)
        return false;
    return search_.isEmpty() || entry.message.contains(search_, Qt::CaseInsensitive) ||
           entry.category.contains(search_, Qt::CaseInsensitive);
}

QList<LogEntry> LogConsoleView::filtered() const {
    QList<LogEntry> result;
    for (const LogEntry &entry : sink_->entries()) {
        if (matches(entry))
            result.append(entry);
    }
    return result;
}

QStringList LogConsoleView::categories() const {
    QStringList distinct;
    for (const LogEntry &entry : sink_->entries()) {
        if (!distinct.contains(entry.category))
            distinct.append(entry.category);
    }
    std::sort(distinct.begin(), distinct.end());
    // Added after sorting so that it stays first whatever the categories are called.
    distinct.prepend(QStringLiteral("All"));
    return distinct;
}

void LogConsoleView::copyAll() {
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // Filters the buffer again instead of using shown_, so entries whose queued rebuild has not
    // run yet are copied too.
    clipboard->setText(MemoryLogSink::text(filtered()));
}

void LogConsoleView::reveal() {
    // An empty revealer is allowed and turns this into a no-op.
    if (!filePath_ || !revealer_)
        return;
    const QFileInfo info(*filePath_);
    // A copy runs: the owner may set another revealer from inside this one.
    const Revealer revealer = revealer_;
    revealer(info.exists() ? info.absoluteFilePath() : info.absolutePath());
}

void LogConsoleView::setRevealer(Revealer revealer) {
    revealer_ = std::move(revealer);
}

void LogConsoleView::setSearch(const QString &text) {
    search_ = text;
    // During typing the field already holds this text; writing it again would move the cursor to
    // the end.
    if (searchField_->text() != text)
        searchField_->setText(text);
    rebuild();
}

void LogConsoleView::setCategory(const QString &category) {
    // The box is not set here: rebuild() selects the matching item through refreshCategories().
    category_ = category;
    rebuild();
}

void LogConsoleView::setAutoscroll(bool on) {
    autoscroll_ = on;
    // setChecked() emits toggled, which calls this method again; the comparison is then equal and
    // the recursion ends.
    if (autoscrollBox_->isChecked() != on)
        autoscrollBox_->setChecked(on);
}

void LogConsoleView::chooseLevel(LogLevel level) {
    minLevel_ = level;
    Log::shared().setMinimumLevel(level);
    levelBox_->setCurrentIndex(LogLevels::allCases().indexOf(level));
    rebuild();
}

QString LogConsoleView::countText() const {
    // The first number dates from the last rebuild() and the second is read from the buffer now,
    // so they agree only once a queued rebuild has run.
    return countFormat().arg(shown_.size()).arg(sink_->entries().size());
}

void LogConsoleView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Only the first showing jumps to the end. Hiding and showing the console later keeps the
    // reader's position.
    if (shownOnce_)
        return;
    shownOnce_ = true;
    if (autoscroll_ && !shown_.isEmpty())
        scrollToLast();
}

void LogConsoleView::rebuild() {
    const qsizetype before = shown_.size();
    // Read before the model is reset, because the reset can move the scroll bar.
    const int scrollValue = list_->verticalScrollBar()->value();
    shown_ = filtered();
    model_->setEntries(shown_);
    refreshCategories();
    countLabel_->setText(countText());
    if (shownOnce_ && shown_.size() != before && !shown_.isEmpty() && autoscroll_)
        scrollToLast();
    else
        list_->verticalScrollBar()->setValue(scrollValue);
}

void LogConsoleView::refreshCategories() {
    const QStringList items = categories();
    QStringList current;
    for (int i = 0; i < categoryBox_->count(); ++i)
        current.append(categoryBox_->itemText(i));
    // The box is refilled only when the list of categories differs, so ordinary appends leave its
    // items alone.
    if (current != items) {
        categoryBox_->clear();
        categoryBox_->addItems(items);
    }
    // A chosen category that has left the buffer stays chosen; the pop-up then shows none.
    categoryBox_->setCurrentIndex(int(items.indexOf(category_)));
}

void LogConsoleView::scrollToLast() {
    // Callers make sure that shown_ is not empty and that the model already holds it; otherwise
    // the row would be -1 or stale.
    const int last = int(shown_.size()) - 1;
    list_->scrollTo(model_->index(last), QAbstractItemView::PositionAtBottom);
    emit followedLastRow(last);
}
