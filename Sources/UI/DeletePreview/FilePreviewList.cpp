/*
 * Builds a window-sized list of files and keeps it in step with three inputs: the content, the
 * filter text and the row limit per group. Each of them ends in rebuild(), which throws the tree
 * away and makes it again from content_, filter_ and shownPerGroup_. Button presses leave through
 * the onCancel, onSave and onClose callbacks. Width changes of the tree come in through
 * eventFilter(), which lays the rows out again so that wrapped text gets its new height.
 */
#include "UI/DeletePreview/FilePreviewList.h"

#include "Records/TimeTexts.h"
#include "UI/DeletePreview/WrappedRowDelegate.h"

#include <QBrush>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>

FilePreviewList::FilePreviewList(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    title_ = new QLabel(this);
    QFont titleFont = title_->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    title_->setFont(titleFont);
    // Plain text keeps markup characters in a title from being read as rich text; the other labels
    // are set the same way.
    title_->setTextFormat(Qt::PlainText);
    subtitle_ = new QLabel(this);
    subtitle_->setWordWrap(true);
    subtitle_->setTextFormat(Qt::PlainText);
    layout->addWidget(title_);
    layout->addWidget(subtitle_);

    progressRow_ = new QWidget(this);
    auto *progressLayout = new QHBoxLayout(progressRow_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    spinner_ = new QProgressBar(progressRow_);
    // An empty range from 0 to 0 makes the bar a busy indicator with no percentage.
    spinner_->setRange(0, 0);
    spinner_->setMaximumWidth(60);
    spinner_->setTextVisible(false);
    progressText_ = new QLabel(progressRow_);
    progressText_->setTextFormat(Qt::PlainText);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), progressRow_);
    // The callback is looked up at the click, so the owner may set or replace it after
    // construction, and an empty one is simply skipped.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (onCancel)
            onCancel();
    });
    progressLayout->addWidget(spinner_);
    progressLayout->addWidget(progressText_, 1);
    progressLayout->addWidget(cancel_);
    layout->addWidget(progressRow_);

    filterField_ = new QLineEdit(this);
    filterField_->setPlaceholderText(QStringLiteral("Filter by file name or folder"));
    filterField_->setClearButtonEnabled(true);
    // Typing and setFilter() both arrive here. The text is kept as typed; matchesFilter() does the
    // trimming.
    connect(filterField_, &QLineEdit::textChanged, this, [this](const QString &text) {
        filter_ = text;
        rebuild();
    });
    layout->addWidget(filterField_);

    tree_ = new QTreeWidget(this);
    tree_->setColumnCount(3);
    tree_->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Modified"), QStringLiteral("Size")});
    tree_->setAlternatingRowColors(true);
    // Summaries wrap over as many lines as they need, so rows differ in height.
    tree_->setUniformRowHeights(false);
    // The delegate takes the tree as its parent and is deleted with it, since setItemDelegate()
    // takes no ownership.
    tree_->setItemDelegate(new WrappedRowDelegate(tree_));
    // A long path loses its middle, not the file name at its end that tells files apart.
    tree_->setTextElideMode(Qt::ElideMiddle);
    // Otherwise the Size column would also grow into spare width that is meant for the File
    // column.
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < 3; ++column)
        tree_->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    // A wrapped summary needs a new height whenever the width changes.
    tree_->viewport()->installEventFilter(this);
    layout->addWidget(tree_, 1);

    auto *buttons = new QHBoxLayout();
    save_ = new QPushButton(QStringLiteral("Save List…"), this);
    close_ = new QPushButton(QStringLiteral("Close"), this);
    connect(save_, &QPushButton::clicked, this, [this] {
        if (onSave)
            onSave();
    });
    connect(close_, &QPushButton::clicked, this, [this] {
        if (onClose)
            onClose();
    });
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Esc goes through the button's own click, so both ways of closing end in onClose.
    connect(escape, &QShortcut::activated, close_, &QPushButton::click);
    buttons->addWidget(save_);
    buttons->addStretch(1);
    buttons->addWidget(close_);
    layout->addLayout(buttons);

    setMinimumSize(640, 460);
    resize(720, 560);
    // Has to come last, because it touches the labels, the buttons and the tree made above. It
    // starts the widget with no rows and with the progress line and the save button hidden.
    setContent({});
}

bool FilePreviewList::eventFilter(QObject *watched, QEvent *event) {
    if (watched == tree_->viewport() && event->type() == QEvent::Resize) {
        const int width = static_cast<QResizeEvent *>(event)->size().width();
        // Only the width decides how text wraps, so a change of height alone costs no layout. The
        // width is stored before the layout runs, so a resize event sent during it with the same
        // width stops here. The starting value of -1 lets the first real width through.
        if (width != laidOutWidth_) {
            laidOutWidth_ = width;
            tree_->doItemsLayout();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The whole path is searched, so a folder name matches every file below it: " docs " finds
// "/Work/Docs/a.txt".
bool FilePreviewList::matchesFilter(const QString &path, const QString &filter) {
    const QString trimmed = filter.trimmed();
    return trimmed.isEmpty() || path.contains(trimmed, Qt::CaseInsensitive);
}

// Replaces everything shown but leaves the filter and the row limit as they are, so new content
// appears already filtered.
void FilePreviewList::setContent(const Content &content) {
    content_ = content;
    title_->setText(content.title);
    subtitle_->setText(content.subtitle);
    // The presence of a progress value shows the line, not its text: an empty string still shows
    // the spinner and Cancel.
    progressRow_->setVisible(content.progress.has_value());
    progressText_->setText(content.progress.value_or(QString()));
    save_->setVisible(content.canSave);
    // While progress is set, the save button stays in its place but cannot be pressed.
    save_->setEnabled(!content.progress.has_value());
    rebuild();
}

// With a count of 0 no file row is made, and every matching row goes into the "more" line.
void FilePreviewList::setShownPerGroup(int count) {
    shownPerGroup_ = count;
    rebuild();
}

void FilePreviewList::setFilter(const QString &text) {
    // Goes through the field so that it shows the same text as the filter in use. The field
    // signals only a real change, so setting the same text again rebuilds nothing.
    filterField_->setText(text);
}

void FilePreviewList::rebuild() {
    // Deletes every item, so selection, scroll position and groups folded by the user are lost,
    // and item pointers kept from before must not be used again.
    tree_->clear();
    const QLocale locale;
    for (const FilePreviewSection &section : content_.sections) {
        auto *sectionItem = new QTreeWidgetItem(tree_, {section.title});
        QFont bold = sectionItem->font(0);
        bold.setBold(true);
        sectionItem->setFont(0, bold);
        // Spanning works only on an item that is already in a tree, which is why items here get
        // their parent in the constructor.
        sectionItem->setFirstColumnSpanned(true);
        auto *summary = new QTreeWidgetItem(sectionItem, {section.summary});
        summary->setFirstColumnSpanned(true);
        // The delegate reads this mark twice, once to size the row and once to draw it wrapped.
        summary->setData(0, WrappedRowDelegate::wrapRole, true);
        summary->setToolTip(0, section.summary);
        if (section.error) {
            auto *error = new QTreeWidgetItem(sectionItem, {*section.error});
            error->setForeground(0, QBrush(Qt::red));
            error->setFirstColumnSpanned(true);
            error->setData(0, WrappedRowDelegate::wrapRole, true);
        }
        for (const FilePreviewGroup &group : section.groups) {
            auto *groupItem = new QTreeWidgetItem(sectionItem, {group.title});
            groupItem->setFirstColumnSpanned(true);
            // A group with nothing in it warns of nothing: its label keeps the plain text colour.
            if (group.tint.isValid() && !group.rows.isEmpty())
                groupItem->setForeground(0, QBrush(group.tint));
            int shown = 0;
            int rest = 0;
            for (const FilePreviewRow &row : group.rows) {
                if (!matchesFilter(row.path, filter_))
                    continue;
                // The loop runs on past the limit just to count. With a limit of 2000 and 2350
                // matching rows, 2000 become items and rest ends at 350; rows the filter drops
                // count in neither.
                if (shown >= shownPerGroup_) {
                    ++rest;
                    continue;
                }
                ++shown;
                // The note goes under the path, so that the path keeps the width of the row.
                const QString file = row.note ? row.path + QLatin1Char('\n') + *row.note : row.path;
                auto *item =
                    new QTreeWidgetItem(groupItem, {file, TimeTexts::shortDateTimeText(row.modified, locale),
                                                    QString::number(row.size)});
                // The column may cut the middle out of a long path; the tooltip has it whole.
                item->setToolTip(0, row.path);
                item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
            }
            // Tests the group's own rows, not the ones shown: a group whose rows are all filtered
            // out gets no such line and keeps just its title.
            if (group.rows.isEmpty() && !group.emptyText.isEmpty()) {
                auto *nothing = new QTreeWidgetItem(groupItem, {group.emptyText});
                nothing->setFirstColumnSpanned(true);
                nothing->setForeground(0, tree_->palette().brush(QPalette::PlaceholderText));
            }
            if (rest > 0) {
                auto *more = new QTreeWidgetItem(
                    groupItem, {locale.toString(rest) + QStringLiteral(" more — Save List… has them all")});
                more->setFirstColumnSpanned(true);
            }
            groupItem->setExpanded(true);
        }
        sectionItem->setExpanded(true);
    }
}
