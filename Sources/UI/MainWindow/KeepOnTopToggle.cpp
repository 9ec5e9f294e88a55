#include "UI/MainWindow/KeepOnTopToggle.h"

#include "QuorLog/Log.h"

KeepOnTopToggle::KeepOnTopToggle(std::function<bool()> get, std::function<void(bool)> set, QWidget *parent)
    : QCheckBox(QStringLiteral("Keep the small window on top of other windows"), parent),
      set_(std::move(set)) {
    setObjectName(QStringLiteral("keepOnTop"));
    setToolTip(help);
    setChecked(get && get());
    connect(this, &QCheckBox::clicked, this, [this](bool on) {
        if (set_)
            set_(on);
        Log::shared().info(QStringLiteral("settings"),
                           QStringLiteral("small window kept on top: ") +
                               (on ? QStringLiteral("on") : QStringLiteral("off")));
    });
}
