/*
 * A checkbox tied in both directions to one boolean in the user defaults: a click stores and logs
 * it, and a change made elsewhere updates the box. Without defaults it starts unticked and a click
 * is only logged.
 */
#include "UI/MainWindow/HundredthsToggle.h"

#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"

namespace {
const QString kKey = QStringLiteral("showHundredths");
} // namespace

HundredthsToggle::HundredthsToggle(std::shared_ptr<UserDefaults> defaults, QWidget *parent)
    : QCheckBox(QStringLiteral("Show times to a hundredth of a second (10:04:31.27)"), parent),
      defaults_(std::move(defaults)) {
    setObjectName(QStringLiteral("showHundredths"));
    setChecked(defaults_ && defaults_->boolForKey(kKey));
    // setChecked does not emit clicked, so the update below neither stores the value again nor
    // logs it.
    connect(this, &QCheckBox::clicked, this, [this](bool on) {
        if (defaults_)
            defaults_->set(kKey, on);
        Log::shared().info(QStringLiteral("app"), QStringLiteral("times on screen: ") +
                                                      (on ? QStringLiteral("with hundredths of a second")
                                                          : QStringLiteral("to the second")));
    });
    if (defaults_)
        connect(defaults_.get(), &UserDefaults::changed, this, [this](const QString &key) {
            if (key == kKey)
                setChecked(defaults_->boolForKey(kKey));
        });
}
