#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QVBoxLayout;

// A list of the newest entries of a history in which each row can be unfolded to show its
// details. It knows nothing of what an entry is: its owner gives each entry an identity, a
// one-line row and a detail view. Any number of rows may be unfolded; the unfolded set lives as
// long as the view.
class ExpandableHistoryList : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QString id;
        std::function<QWidget *()> row;
        std::function<QWidget *()> detail;
    };

    explicit ExpandableHistoryList(QWidget *parent = nullptr);
    ~ExpandableHistoryList() override;

    // Shows the first `limit` items in the given order, or only `emptyText` when there are none.
    void setItems(const QList<Item> &items, qint64 limit, const QString &emptyText);

    const QSet<QString> &open() const { return open_; }
    bool isOpen(const QString &id) const { return open_.contains(id); }
    // Folds an unfolded entry and unfolds a folded one.
    void toggle(const QString &id);

    // The parts on screen, for the owner's layout and for tests.
    QList<QWidget *> headers() const;
    // The detail view of an unfolded entry on screen; null while it is folded.
    QWidget *detailOf(const QString &id) const;
    qsizetype dividerCount() const { return dividers_.size(); }
    // Null while there are items.
    QLabel *emptyLabel() const { return emptyLabel_; }

private:
    struct Entry;

    void rebuild();
    void clearEntries();
    void updateEntry(Entry &entry, bool animated);

    QList<Item> items_;
    qint64 limit_ = 0;
    QString emptyText_;
    QSet<QString> open_;

    QVBoxLayout *layout_ = nullptr;
    QLabel *emptyLabel_ = nullptr;
    std::vector<std::unique_ptr<Entry>> entries_;
    QList<QWidget *> dividers_;
};
