#include "UI/Shares/ShareLoginPrompt.h"

#include "UI/Shares/ShareLoginDialog.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <future>
#include <memory>

ShareLoginPrompt::ShareLoginPrompt(std::function<QWidget *()> parentWindow)
    : parentWindow_(std::move(parentWindow)), home_(QCoreApplication::instance()) {}

std::optional<MountLoginAnswer> ShareLoginPrompt::ask(const MountLoginQuestion &question) {
    if (!home_)
        return std::nullopt;
    auto promise = std::make_shared<std::promise<std::optional<MountLoginAnswer>>>();
    std::future<std::optional<MountLoginAnswer>> answer = promise->get_future();
    const auto show = [question, promise, parentWindow = parentWindow_] {
        auto *dialog = new ShareLoginDialog(question, parentWindow ? parentWindow() : nullptr);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // A dialog that goes away unanswered (its window closed under it) counts as declined, so the
        // mount never waits for an answer that cannot come.
        auto settled = std::make_shared<bool>(false);
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, promise, settled](int result) {
            if (*settled)
                return;
            *settled = true;
            promise->set_value(result == QDialog::Accepted ? std::optional(dialog->answer()) : std::nullopt);
        });
        QObject::connect(dialog, &QObject::destroyed, [promise, settled] {
            if (*settled)
                return;
            *settled = true;
            promise->set_value(std::nullopt);
        });
        dialog->open();
    };
    if (QThread::currentThread() == home_->thread()) {
        // Not the way mounts ask, which is from their own thread; kept from blocking the thread that
        // has to show the dialog.
        show();
        while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return answer.get();
    }
    if (!QMetaObject::invokeMethod(home_.data(), show, Qt::QueuedConnection))
        return std::nullopt;
    // The person's reading time: no limit.
    return answer.get();
}
