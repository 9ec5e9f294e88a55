/*
 * Ties a checkbox to one stored flag in both directions: a click stores the flag and then calls
 * the apply hook, and a change of the flag from elsewhere updates the box.
 */
#include "UI/MainWindow/ShowInDockToggle.h"

#include "Platform/UserDefaults.h"

namespace {
const QString kShowInDockKey = QStringLiteral("showInDock");
} // namespace

ShowInDockToggle::ShowInDockToggle(std::shared_ptr<UserDefaults> defaults, std::function<void(bool)> apply,
                                   QWidget *parent)
    : QCheckBox(QStringLiteral("Show Kestrune in the taskbar"), parent), defaults_(std::move(defaults)),
      apply_(std::move(apply)) {
    setObjectName(QStringLiteral("showInDock"));
    setToolTip(help);
    setChecked(defaults_ && defaults_->boolForKey(kShowInDockKey));
    // Uses clicked because setChecked() does not emit it, so following a stored change neither
    // writes it back nor applies it again.
    connect(this, &QCheckBox::clicked, this, [this](bool on) {
        if (defaults_)
            defaults_->set(kShowInDockKey, on);
        if (apply_)
            apply_(on);
    });
    if (defaults_)
        connect(defaults_.get(), &UserDefaults::changed, this, [this](const QString &key) {
            if (key == kShowInDockKey)
                setChecked(defaults_->boolForKey(kShowInDockKey));
        });
}
