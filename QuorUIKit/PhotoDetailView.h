#pragma once

#include "QuorCore/UnifiedPhotoInfo.h"
#include "QuorUIKit/PhotoDetailState.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;
class QScrollArea;
class PhotoDetailStage;
class PhotoDetailDrawer;

// One photo of the owner's list, large: a header with paging and "Done", a black stage where the
// photo zooms (pinch, Ctrl+wheel, double click), pans and swipes to its neighbours, and an info
// drawer at the bottom. The owner answers paging by handing in the next photo's inputs.
class PhotoDetailView : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        UnifiedPhotoInfo info;
        qint64 currentIndex = 0;
        qint64 totalCount = 0;
        // Shown first in the counter; currentIndex + 1 when absent.
        std::optional<qint64> displayNumber;
        bool canGoPrevious = false;
        bool canGoNext = false;
        std::function<void()> onPrevious;
        std::function<void()> onNext;
        // Makes the widget that draws the photo; called once per photo.
        std::function<QWidget *()> preview;
    };

    PhotoDetailView(Inputs inputs, bool drawerInitiallyExpanded, QWidget *parent = nullptr);
    ~PhotoDetailView() override;

    // The owner's new inputs. A new index replaces the photo (sliding in from the side it was paged
    // towards) and resets the zoom; zoom and drawer otherwise keep their state.
    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return inputs_; }
    // Makes the photo's widget again from the current inputs, in place (a thumbnail has arrived).
    void rebuildPreview();
    // The widget that draws the current photo, when there is one.
    QWidget *preview() const { return preview_; }
    const PhotoDetailState &state() const { return state_; }
    // What "Done" and Escape do; closes the window by default.
    void setDismissAction(std::function<void()> dismiss);

    QSize sizeHint() const override { return QSize(720, 640); }
    // "3 of 12", from the translation of "%lld of %lld".
    static QString counterText(qint64 displayNumber, qint64 totalCount);

    void goPrevious();
    void goNext();
    void dismiss();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    friend class PhotoDetailStage;
    friend class PhotoDetailDrawer;
    void applyInputs(bool photoChanged);
    void replacePreview(bool slide);
    void layoutStage();
    void setDrawerExpanded(bool expanded);
    static void runOwnersCallback(const std::function<void()> &callback);

    Inputs inputs_;
    PhotoDetailState state_;
    std::function<void()> dismiss_;
    bool adjustedWindow_ = false;

    QWidget *header_ = nullptr;
    QToolButton *previousButton_ = nullptr;
    QLabel *counter_ = nullptr;
    QToolButton *nextButton_ = nullptr;
    QPushButton *doneButton_ = nullptr;
    PhotoDetailStage *stage_ = nullptr;
    QPointer<QWidget> preview_;
    // Replaced photo widgets waiting for the event loop to delete them.
    QList<QPointer<QWidget>> retiredPreviews_;
    QToolButton *resetButton_ = nullptr;
    QLabel *rawBadge_ = nullptr;
    PhotoDetailDrawer *drawer_ = nullptr;
    QScrollArea *infoScroll_ = nullptr;
};
