#pragma once

#include "App/MenuBar/PanelTint.h"
#include "App/MenuBar/PopOutGeometry.h"

#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

class HoverCircleBody;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class TearLine;

// The frame of every small window's content: a header with the title, a small note and a
// subtitle, an optional round button in the top trailing corner, the content, a divider, the row
// of action buttons and an optional footnote. While it sits in the tray icon's panel its header is
// also a handle: holding it pulls the panel down a little and shows a cut line, and dragging it
// further tears the panel off into the panel-size window.
class MenuBarPanel : public QWidget {
    Q_OBJECT
public:
    struct HeaderButton {
        QString systemImage;
        QString help;
        std::function<void()> action;
    };
    // `changed` gets the mouse's global position.
    struct HeaderDrag {
        std::function<void(const QPointF &global)> changed;
        std::function<void()> ended;
    };
    struct Config {
        QString title;
        std::optional<QString> subtitle;
        std::optional<PanelTint> subtitleTint;
        std::optional<QString> subtitleHelp;
        double width = 340;
        std::optional<HeaderDrag> headerDrag;
        std::optional<QString> footnote;
        std::optional<HeaderButton> headerButton;
        std::optional<QString> titleNote;
        std::optional<QString> titleNoteHelp;
        std::optional<double> maxContentWidth;
        // The widest subtitle the panel may come to show: where it would not fit beside the title and
        // the note, the header keeps a second line for it from the start, so that the panel does not
        // grow (and its window jump) when a subtitle appears.
        std::optional<QString> widestSubtitle;
    };

    static constexpr double dragThreshold = 3;
    static constexpr int pressShift = 4;
    static inline const QString dragHelp = QStringLiteral("Drag down to pull it off as a window");

    // Takes ownership of the content and of the actions (a row of buttons).
    MenuBarPanel(Config config, QWidget *content, QWidget *actions, QWidget *parent = nullptr);
    ~MenuBarPanel() override;

    void setSubtitle(const std::optional<QString> &text, const std::optional<PanelTint> &tint,
                     const std::optional<QString> &help);
    void setHeaderButtonHelp(const QString &help);
    // Set by the window that hosts the panel: where the header keeps clear of the window's own
    // controls, and the width the window imposes.
    void setHeaderInset(const PopOutGeometry::HeaderInset &inset);
    void setWidthOverride(std::optional<double> width);
    PopOutGeometry::HeaderInset headerInset() const { return inset_; }

    bool isPressed() const { return pressed_; }
    bool isDragging() const { return dragging_; }
    // The content's shift while the header is held.
    int shift() const;

    QWidget *header() const { return header_; }
    QLabel *titleLabel() const { return title_; }
    QLabel *noteLabel() const { return note_; }
    QLabel *subtitleLabel() const { return subtitle_; }
    QLabel *footnoteLabel() const { return footnote_; }
    HoverCircleBody *headerButton() const { return headerButton_; }
    TearLine *tearLine() const { return tearLine_; }
    QWidget *content() const { return content_; }
    QWidget *actions() const { return actions_; }

    // The header's press, drag and release, by global mouse position.
    void headerPressed(const QPointF &global);
    void headerMoved(const QPointF &global);
    void headerReleased();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setPressed(bool pressed);
    void applyInsets();
    void placeOverlays();
    // The width the header's text may take.
    int headerWidth() const;
    bool subtitleFitsBesideTitle() const;
    void placeSubtitle();

    Config config_;
    PopOutGeometry::HeaderInset inset_;
    std::optional<double> widthOverride_;
    bool pressed_ = false;
    bool dragging_ = false;
    QPointF pressPoint_;
    QVBoxLayout *outer_ = nullptr;
    QWidget *header_ = nullptr;
    QHBoxLayout *headerRow_ = nullptr;
    QHBoxLayout *secondHeaderRow_ = nullptr;
    QLabel *title_ = nullptr;
    QLabel *note_ = nullptr;
    QLabel *subtitle_ = nullptr;
    QLabel *footnote_ = nullptr;
    QWidget *body_ = nullptr;
    QWidget *content_ = nullptr;
    QWidget *actions_ = nullptr;
    HoverCircleBody *headerButton_ = nullptr;
    TearLine *tearLine_ = nullptr;
};
