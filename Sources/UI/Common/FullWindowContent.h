#pragma once

#include "UI/Common/EndEditingBackground.h"

#include <functional>

class HoverCircleBody;
class PillTabs;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The frame both full windows share: the version line, the pill tab bar over the selected tab in a
// box, a status line under it, the bottom row with the padlock, Quit, Quit And Relaunch and the
// window's main action on the right, and the panel-size button in the top-right corner. Return
// outside a text field presses the main action. A subclass builds its own parts into the frame in
// the order they show (status, then bottom row, then the panel-size button), so the keyboard focus
// runs through them as it reads, and makes each tab's content when asked.
class FullWindowContent : public EndEditingBackground {
    Q_OBJECT
public:
    // The tab the window opens on and goes back to when the main tab is asked for.
    static constexpr int mainTab = 0;

    QLabel *versionLabel() const { return version_; }
    PillTabs *tabBar() const { return tabs_; }
    QWidget *tabContent() const { return current_; }
    QPushButton *quitButton() const { return quit_; }
    QPushButton *relaunchButton() const { return relaunch_; }
    HoverCircleBody *panelSizeButton() const { return panelSize_; }

    // Return outside a text field presses the main action when it takes Return; true when it did.
    bool handleReturn();

protected:
    explicit FullWindowContent(QWidget *parent = nullptr);

    void addStatus(QWidget *status);
    // `makeAction` builds the main action after the quit buttons; the row owns it.
    void addBottomRow(QWidget *lockButton, std::function<void()> quit, std::function<void()> relaunch,
                      const std::function<QPushButton *()> &makeAction);
    void addPanelSizeButton(const QString &help, std::function<void()> shrinkToPanel);

    int currentTab() const { return tab_; }
    void selectTab(int tab);
    // Builds the selected tab afresh, so nothing of an earlier visit (results, open sheets) lingers.
    void showTabContent();
    virtual QWidget *makeTabContent(int tab, QWidget *box) = 0;
    virtual bool actionTakesReturn() const = 0;

    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QVBoxLayout *column_;
    int tab_ = mainTab;
    QLabel *version_;
    PillTabs *tabs_;
    QFrame *box_;
    QVBoxLayout *boxLayout_;
    QWidget *current_ = nullptr;
    QPushButton *quit_ = nullptr;
    QPushButton *relaunch_ = nullptr;
    QPushButton *action_ = nullptr;
    HoverCircleBody *panelSize_ = nullptr;
};
