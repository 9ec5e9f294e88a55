/*
 * Shows one folder of a remote file system as a sortable table and turns clicks into a chosen
 * folder id or a move to another folder. The model holds path, rows, busy state and error; on each
 * of its changes refresh rebuilds the table and sets the other widgets from it. User actions go
 * the other way: opening a row, going up or creating a folder calls the model, whose change signal
 * brings the result back. The selection is kept here as an id, apart from the table items, because
 * those are thrown away on each rebuild. Look-only mode is fixed at construction and leaves out
 * the new-folder button and selecting.
 */
#include "UI/SSH/RemoteFolderBrowser.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Common/HeightHintTree.h"
#include "UI/Common/PlainText.h"

#include "SSH/RemoteFolderBrowserModel.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A symbol other than the two named here gets the plain file icon.
QIcon symbolIcon(const QString &symbol) {
    QStyle *style = QApplication::style();
    if (symbol == QLatin1String("folder"))
        return style->standardIcon(QStyle::SP_DirIcon);
    if (symbol == QLatin1String("shippingbox"))
        return style->standardIcon(QStyle::SP_FileDialogContentsView);
    return style->standardIcon(QStyle::SP_FileIcon);
}

// Sorts each column by the row's own value, not by the text shown.
class RowItem : public QTreeWidgetItem {
public:
    // Keeps its own copy of the row, so the item does not depend on the model's list after it is
    // built.
    explicit RowItem(const RemoteRow &row) : row_(row) {
        setText(RemoteFolderBrowser::nameColumn, row.name);
        setText(RemoteFolderBrowser::dateColumn, row.dateText());
        setText(RemoteFolderBrowser::sizeColumn, row.sizeText());
        setText(RemoteFolderBrowser::kindColumn, row.kindText());
        setIcon(RemoteFolderBrowser::nameColumn, symbolIcon(row.symbolName()));
        setData(RemoteFolderBrowser::nameColumn, RemoteFolderBrowser::idRole, row.id);
        setData(RemoteFolderBrowser::nameColumn, RemoteFolderBrowser::symbolRole, row.symbolName());
        const QPalette palette = QApplication::palette();
        // The disabled text colour marks what is secondary: a folder that can be opened keeps its
        // name in the normal colour, other rows are grey throughout.
        const QColor secondary = palette.color(QPalette::Disabled, QPalette::Text);
        if (!row.isOpenableFolder())
            setForeground(RemoteFolderBrowser::nameColumn, secondary);
        for (int column : {RemoteFolderBrowser::dateColumn, RemoteFolderBrowser::sizeColumn,
                           RemoteFolderBrowser::kindColumn})
            setForeground(column, secondary);
        setTextAlignment(RemoteFolderBrowser::sizeColumn, Qt::AlignRight | Qt::AlignVCenter);
        setFont(RemoteFolderBrowser::sizeColumn, QFontDatabase::systemFont(QFontDatabase::FixedFont));
    }

    const RemoteRow &row() const { return row_; }

    // Sizes compare as numbers, so 900 comes before 1000, where their texts would put "1000"
    // first. An item outside a tree compares by name. The cast holds because refresh puts nothing
    // but RowItems in the table.
    bool operator<(const QTreeWidgetItem &other) const override {
        const RemoteRow &a = row_;
        const RemoteRow &b = static_cast<const RowItem &>(other).row_;
        switch (treeWidget() ? treeWidget()->sortColumn() : 0) {
        case RemoteFolderBrowser::dateColumn:
            return a.modified < b.modified;
        case RemoteFolderBrowser::sizeColumn:
            return a.size < b.size;
        case RemoteFolderBrowser::kindColumn:
            return QString::localeAwareCompare(a.kindText(), b.kindText()) < 0;
        default:
            return QString::localeAwareCompare(a.sortName(), b.sortName()) < 0;
        }
    }

private:
    RemoteRow row_;
};

// An unchecked cast, valid for items of this browser's table only; null stays null.
const RowItem *rowItem(const QTreeWidgetItem *item) {
    return static_cast<const RowItem *>(item);
}

} // namespace

// Only collects a name: both buttons just end the dialog, and the browser that opened it reads the
// field when it is accepted. Create is the default button, so Return in the field accepts.
NewFolderPrompt::NewFolderPrompt(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("New folder"));
    setObjectName(QStringLiteral("newFolderPrompt"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("New folder"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    name_ = new QLineEdit(this);
    name_->setPlaceholderText(QStringLiteral("Name"));
    layout->addWidget(name_);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    create_ = new QPushButton(QStringLiteral("Create"), this);
    create_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(create_);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(create_, &QPushButton::clicked, this, &QDialog::accept);
}

QString RemoteFolderBrowser::chooseHint(const QString &chooseButton) {
    return QStringLiteral("Double-click a folder to open it. %1 takes the selected folder, or the folder "
                          "shown above if none is selected.")
        .arg(chooseButton);
}

RemoteFolderBrowser::RemoteFolderBrowser(RemoteFolderBrowserModel &model, bool lookOnly, QWidget *parent,
                                         const QString &chooseButton)
    : QWidget(parent), model_(model), lookOnly_(lookOnly) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto *toolbar = new QHBoxLayout();
    up_ = new QToolButton(this);
    up_->setObjectName(QStringLiteral("enclosingFolder"));
    up_->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    up_->setToolTip(QStringLiteral("Enclosing folder"));
    up_->setProperty("symbol", QStringLiteral("chevron.up"));
    toolbar->addWidget(up_);
    // Cut at its head when it is too wide ("…/Pictures/2024").
    auto *place = new ElidedLabel(QString(), this);
    place->setElideMode(Qt::ElideLeft);
    place_ = place;
    place_->setObjectName(QStringLiteral("place"));
    place_->setMinimumWidth(80);
    toolbar->addWidget(place_, 1);
    busy_ = new QProgressBar(this);
    // An empty range makes the bar run without a percentage, as the length of a load is not known.
    busy_->setRange(0, 0);
    busy_->setMaximumSize(60, 12);
    busy_->setTextVisible(false);
    toolbar->addWidget(busy_);
    toolbar->addStretch();
    // In look-only mode newFolder_ stays null, which is why refresh tests it before use.
    if (!lookOnly_) {
        newFolder_ = new QPushButton(QStringLiteral("New Folder…"), this);
        newFolder_->setObjectName(QStringLiteral("newFolder"));
        toolbar->addWidget(newFolder_);
        connect(newFolder_, &QPushButton::clicked, this, &RemoteFolderBrowser::promptNewFolder);
    }
    layout->addLayout(toolbar);

    table_ = new HeightHintTree(this);
    table_->setObjectName(QStringLiteral("rows"));
    table_->setRootIsDecorated(false);
    table_->setUniformRowHeights(true);
    table_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Date Modified"), QStringLiteral("Size"),
                             QStringLiteral("Kind")});
    table_->setColumnWidth(dateColumn, 160);
    table_->setColumnWidth(sizeColumn, 70);
    table_->setColumnWidth(kindColumn, 100);
    table_->header()->setMinimumSectionSize(60);
    // The names take what the other columns leave: in a narrow sheet a fixed name column pushed the
    // rest out sideways, a heading cut to its first letter.
    table_->header()->setStretchLastSection(false);
    table_->header()->setSectionResizeMode(nameColumn, QHeaderView::Stretch);
    // The sort column chosen here or by a click on a heading lives in the header, so it survives
    // the rebuilds in refresh.
    table_->setSortingEnabled(true);
    table_->sortByColumn(nameColumn, Qt::AscendingOrder);
    table_->setSelectionMode(lookOnly_ ? QAbstractItemView::NoSelection : QAbstractItemView::SingleSelection);
    layout->addWidget(table_, 1);

    hint_ = new QLabel(
        lookOnly_ ? QStringLiteral("Double-click a folder to open it. Look only — nothing here can be "
                                   "changed.")
                  : chooseHint(chooseButton),
        this);
    hint_->setWordWrap(true);
    QFont small = hint_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    hint_->setFont(small);
    hint_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(hint_);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("error"));
    // Plain text keeps a message that looks like HTML from being rendered as markup.
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: red;"));
    layout->addWidget(error_);

    connect(up_, &QToolButton::clicked, this, [this] {
        // The selected id belongs to the folder being left, so it is dropped, and listeners told,
        // before the model moves.
        setSelection(std::nullopt);
        model_.goUp();
    });
    connect(table_, &QTreeWidget::itemSelectionChanged, this, &RemoteFolderBrowser::takeSelectionFromTable);
    connect(table_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item, int) { open(item); });
    connect(&model_, &RemoteFolderBrowserModel::changed, this, &RemoteFolderBrowser::refresh);
    // The first fill from the model. It touches nearly every widget made above, so it has to come
    // last.
    refresh();
}

// Setting the same value again emits nothing, so listeners hear real changes only. The table's
// highlight is not touched here; refresh sets it from selection_ when it next rebuilds the rows.
void RemoteFolderBrowser::setSelection(const std::optional<QString> &id) {
    if (selection_ == id)
        return;
    selection_ = id;
    emit selectionChanged(selection_);
}

void RemoteFolderBrowser::refresh() {
    const std::optional<QString> &path = model_.path();
    // Going up needs a known path that is not the root already.
    up_->setEnabled(path && *path != QLatin1String("/"));
    // Reads "nas: /data", or "nas: …" until the model has a path.
    const QString place =
        model_.target().displayName + QStringLiteral(": ") + path.value_or(QStringLiteral("…"));
    place_->setText(place);
    PlainText::setToolTip(place_, place);
    busy_->setVisible(model_.isLoading());
    if (newFolder_)
        newFolder_->setEnabled(path.has_value());
    error_->setText(model_.error().value_or(QString()));
    error_->setVisible(model_.error().has_value());

    // Clearing the table and selecting an item both fire itemSelectionChanged. With the flag up
    // takeSelectionFromTable ignores them; otherwise clear() would wipe selection_ before the loop
    // below can restore the highlight.
    rebuilding_ = true;
    // With sorting off the rows are simply appended; turning it on again sorts them once by the
    // current column.
    table_->setSortingEnabled(false);
    table_->clear();
    for (const RemoteRow &row : model_.rows()) {
        auto *item = new RowItem(row);
        if (lookOnly_ || !row.isOpenableFolder())
            item->setFlags(item->flags() & ~Qt::ItemIsSelectable);
        // Added before it is selected, because an item without a tree has no selection to join.
        table_->addTopLevelItem(item);
        if (selection_ && row.id == *selection_)
            item->setSelected(true);
    }
    table_->setSortingEnabled(true);
    rebuilding_ = false;
    // An empty list has nothing to pick and draws no mark where the focus is: Tab passes it by.
    const bool empty = model_.rows().isEmpty();
    // Focus is moved on first, since a new policy does not take focus from a widget that already
    // has it.
    if (empty && table_->hasFocus())
        focusNextChild();
    table_->setFocusPolicy(empty ? Qt::NoFocus : Qt::StrongFocus);
}

// Turns the person's click into the selection. A row that is not an openable folder counts as
// none, so an id taken from the table is always that of a folder that can be opened.
void RemoteFolderBrowser::takeSelectionFromTable() {
    if (rebuilding_ || lookOnly_)
        return;
    const QList<QTreeWidgetItem *> selected = table_->selectedItems();
    if (selected.isEmpty()) {
        setSelection(std::nullopt);
        return;
    }
    const RemoteRow &row = rowItem(selected.first())->row();
    setSelection(row.isOpenableFolder() ? std::optional<QString>(row.id) : std::nullopt);
}

void RemoteFolderBrowser::open(QTreeWidgetItem *item) {
    if (!item)
        return;
    // Copied on purpose: a change of the model rebuilds the table and deletes the item, while the
    // id is still needed for go().
    const RemoteRow row = rowItem(item)->row();
    if (!row.isOpenableFolder())
        return;
    setSelection(std::nullopt);
    model_.go(row.id);
}

// A non-null prompt_ means a prompt is open, so a second request while it shows is ignored.
void RemoteFolderBrowser::promptNewFolder() {
    if (lookOnly_ || prompt_)
        return;
    prompt_ = new NewFolderPrompt(this);
    prompt_->setWindowModality(Qt::WindowModal);
    connect(prompt_, &QDialog::accepted, this, &RemoteFolderBrowser::createFromPrompt);
    // Runs for Create and Cancel alike. It empties the field and nulls prompt_, so
    // createFromPrompt, which reads the name through prompt_, has to run before it. deleteLater is
    // used because the dialog is still sending this signal.
    connect(prompt_, &QDialog::finished, this, [this] {
        prompt_->nameField()->clear();
        prompt_->deleteLater();
        prompt_ = nullptr;
    });
    // Returns at once; the handlers connected above do the rest when the prompt ends.
    prompt_->open();
}

// An empty name creates nothing, though the prompt still closes. Any other name goes to the model
// as typed, and the new folder shows up through the model's next change.
void RemoteFolderBrowser::createFromPrompt() {
    if (!prompt_)
        return;
    const QString name = prompt_->nameField()->text();
    if (!name.isEmpty())
        model_.createFolder(name);
}
