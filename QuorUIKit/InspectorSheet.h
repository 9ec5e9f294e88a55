#pragma once

#include "QuorCore/UnifiedPhotoInfo.h"

#include <QImage>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class PhotoDetailView;

// The ready-made photo for the detail view: the thumbnail fitted on a white mat with a shadow, or a
// 4:3 gray placeholder with the "photo" symbol while there is none.
class PhotoDetailPreview : public QWidget {
    Q_OBJECT
public:
    explicit PhotoDetailPreview(std::optional<QImage> thumbnail, QWidget *parent = nullptr);
    const std::optional<QImage> &thumbnail() const { return thumbnail_; }

    // The picture's rectangle inside `area` (within 8 points of mat), or the placeholder's.
    static QRectF pictureRect(QSizeF area, const std::optional<QImage> &thumbnail);
    static QRectF placeholderRect(QSizeF area);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QImage> thumbnail_;
};

// Shows one of the owner's photos in a detail view and pages through the list: the index lives in
// the owner's binding, which the sheet moves by one when the user pages; the current photo and its
// neighbours are hinted to the owner to load ahead.
class InspectorSheet : public QWidget {
    Q_OBJECT
public:
    using Item = QVariant;
    struct PresentedIndex {
        std::function<std::optional<qint64>()> get;
        std::function<void(std::optional<qint64>)> set;
    };

    InspectorSheet(QList<Item> items, PresentedIndex presentedIndex,
                   std::function<std::optional<UnifiedPhotoInfo>(const Item &)> infoFor,
                   std::function<std::optional<QImage>(const Item &)> thumbnailFor,
                   std::function<void(const Item &)> prefetch = {}, QWidget *parent = nullptr);

    // Re-reads the index and the owner's answers (after the owner changed them).
    void reload();
    PhotoDetailView *detailView() const { return detail_; }

    // The index to show, when it is one of the items.
    static std::optional<qint64> validIndex(std::optional<qint64> index, qint64 count);
    // The current item first, then its predecessor, then its successor (those that exist).
    static QList<qint64> prefetchOrder(qint64 index, qint64 count);

private:
    void page(qint64 to);
    void runPrefetch(qint64 index);

    QList<Item> items_;
    PresentedIndex presentedIndex_;
    std::function<std::optional<UnifiedPhotoInfo>(const Item &)> infoFor_;
    std::function<std::optional<QImage>(const Item &)> thumbnailFor_;
    std::function<void(const Item &)> prefetch_;
    QPointer<PhotoDetailView> detail_;
    std::optional<qint64> shownIndex_;
    quint64 prefetchGeneration_ = 0;
};
