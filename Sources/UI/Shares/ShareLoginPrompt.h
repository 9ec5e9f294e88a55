#pragma once

#include "Platform/MountLoginPrompt.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// Asks a mounting thread's login question with a ShareLoginDialog on the main thread and waits for the
// person's answer.
class ShareLoginPrompt : public MountLoginPrompt {
public:
    // parentWindow, when it gives one, is the window the dialog stands over. Main thread.
    explicit ShareLoginPrompt(std::function<QWidget *()> parentWindow = {});

    std::optional<MountLoginAnswer> ask(const MountLoginQuestion &question) override;

private:
    std::function<QWidget *()> parentWindow_;
    // Lives on the main thread; the dialogs are started from it.
    QPointer<QObject> home_;
};
