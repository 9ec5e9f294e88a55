#pragma once

#include "App/FlowMap/FlowAction.h"
#include "App/FlowMap/FlowStation.h"
#include "UI/FlowMap/FlowMapColors.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

// The bubble under a map node: its detail text with the status colour on the last line, the node's
// action as a button with a spinner while it runs, the note and follow-up actions of an offer, and
// the failure text of the last action. Texts are shown as plain text, never as markup. A click on
// the bubble outside its buttons reports surfaceClicked; the pointer entering and leaving reports
// hovered.
class InfoBubble : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QString text;
        FlowStation::Status status = FlowStation::Status::unknown;
        std::optional<FlowAction> action;
        bool working = false;
        std::optional<QString> message;
        std::optional<QString> note;
        QList<FlowAction> offered;
    };

    // Room around the drawn bubble for its shadow.
    static constexpr int shadowMargin = 8;
    static constexpr int maxWidth = 300;

    explicit InfoBubble(QWidget *parent = nullptr);

    void setContent(const Content &content, const FlowMapColors &colors);
    // Called with the action of a pressed button, after the press has been handled.
    void setPerform(std::function<void(const FlowAction &)> perform) { perform_ = std::move(perform); }

    // The drawn bubble's size for a width limit: as wide as its longest line needs, at most the
    // limit, and as tall as its content then is.
    QSize bubbleSize(int widthLimit) const;

    // What the bubble shows, for tests and accessibility.
    QList<QLabel *> rows() const { return rows_; }
    QList<QPushButton *> buttons() const;
    QLabel *noteLabel() const { return note_; }
    QLabel *messageLabel() const { return message_; }
    int spinnerCount() const;

    // A tooltip that shows the text exactly as it is, line breaks kept, never as markup.
    static QString plainToolTip(const QString &text);

signals:
    void surfaceClicked();
    void hovered(bool inside);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QWidget *actionRow(const QList<FlowAction> &actions, bool working);
    QPushButton *actionButton(const FlowAction &action, bool working);
    void clear();

    QVBoxLayout *layout_;
    QList<QLabel *> rows_;
    QLabel *note_ = nullptr;
    QLabel *message_ = nullptr;
    QList<QWidget *> parts_;
    FlowMapColors colors_;
    std::function<void(const FlowAction &)> perform_;
};
