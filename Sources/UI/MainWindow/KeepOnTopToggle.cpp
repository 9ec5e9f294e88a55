/*
 * A check box that reads its state once through a getter and hands each click to a setter. The two
 * static functions make such a getter and setter over the same stored key, so what one writes the
 * other reads back.
 */
#include "UI/MainWindow/KeepOnTopToggle.h"

#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"

namespace {
const QString kKeepOnTop = QStringLiteral("popOutWindow.keepOnTop");
} // namespace

KeepOnTopToggle::KeepOnTopToggle(std::function<bool()> get, std::function<void(bool)> set, QWidget *parent)
    : QCheckBox(QStringLiteral("Keep the small window on top of other windows"), parent),
      set_(std::move(set)) {
    setObjectName(QStringLiteral("keepOnTop"));
    setToolTip(help);
    setChecked(get && get());
    // `clicked` comes from the person's own click, not from setChecked(), so setting the box from
    // code never stores or logs a choice.
    connect(this, &QCheckBox::clicked, this, [this](bool on) {
        if (set_)
            set_(on);
        Log::shared().info(QStringLiteral("settings"),
                           QStringLiteral("small window kept on top: ") +
                               (on ? QStringLiteral("on") : QStringLiteral("off")));
    });
}

std::function<bool()> KeepOnTopToggle::storedChoice(std::shared_ptr<UserDefaults> defaults) {
    return [defaults] { return defaults && defaults->boolForKey(kKeepOnTop); };
}

std::function<void(bool)> KeepOnTopToggle::choiceStore(std::shared_ptr<UserDefaults> defaults) {
    return [defaults](bool on) {
        if (defaults)
            defaults->set(kKeepOnTop, on);
    };
}
