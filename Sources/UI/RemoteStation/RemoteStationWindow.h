#pragma once

#include <QWidget>

class RemoteStationFullView;

// The frame of a Remote Station's full window: an ordinary top-level window of at least 660 × 600
// with the desktop's own frame, identified as "main". Closing it hides it (the application goes on
// in the tray) and logs the close; Return outside a field goes to the content's Send Now.
class RemoteStationWindow : public QWidget {
    Q_OBJECT
public:
    explicit RemoteStationWindow(QWidget *parent = nullptr);

    // Takes ownership of `content`, which holds a RemoteStationFullView somewhere inside.
    void setContent(QWidget *content);
    QWidget *content() const { return content_; }
    RemoteStationFullView *fullView() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *content_ = nullptr;
};
