/*
 * Combines two sources into one Reduce Motion answer: an override in the application's defaults
 * and a cached desktop value. The constructor subscribes to the portal's change signal and then
 * reads the current setting once; later signals update the cache through settingChanged and
 * setDesktopReduce. Both routes decode with animationsEnabled and invert the result, because the
 * portal says whether animations are on. reduceMotion looks up the override at each call.
 */
#include "Platform/PortalMotionPreference.h"

#include "Platform/UserDefaults.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>

namespace {
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.gnome.desktop.interface");
const QString kKey = QStringLiteral("enable-animations");
constexpr int kReadTimeoutMs = 1000;
} // namespace

PortalMotionPreference::PortalMotionPreference(std::shared_ptr<UserDefaults> overrides,
                                               const QDBusConnection &bus)
    : overrides_(std::move(overrides)) {
    if (overrides_) {
        connect(overrides_.get(), &UserDefaults::changed, this, [this](const QString &key) {
            if (key == overrideKey)
                emit changed();
        });
    }
    if (!bus.isConnected())
        return;
    QDBusConnection connection = bus;
    // Subscribed before the read below, so a change made between the two still arrives as a
    // signal.
    connection.connect(kPortalService, kPortalPath, kPortalSettingsInterface,
                       QStringLiteral("SettingChanged"), this,
                       SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettingsInterface,
                                                       QStringLiteral("Read"));
    call << kGroup << kKey;
    // Blocks the constructor for at most a second. On an error or time-out desktopReduce_ keeps
    // its default, false.
    const QDBusMessage reply = connection.call(call, QDBus::Block, kReadTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        // Set directly, without changed(): nothing can be connected to this object while it is
        // still being constructed.
        if (const std::optional<bool> enabled = animationsEnabled(reply.arguments().first()))
            desktopReduce_ = !*enabled;
    }
}

std::optional<bool> PortalMotionPreference::animationsEnabled(const QVariant &reply) {
    QVariant value = reply;
    // Read answers a variant inside a variant; unwrap a bounded number of layers.
    for (int depth = 0; depth < 4; ++depth) {
        // For true inside two variants, the first two passes each remove one layer and the third
        // reaches the break. With five layers, one is left after the loop and the type check below
        // rejects it.
        if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
            value = value.value<QDBusVariant>().variant();
            continue;
        }
        // A value Qt has not yet demarshalled arrives as a QDBusArgument; a variant in that form
        // is extracted, and another type ends the search.
        if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            const QDBusArgument argument = value.value<QDBusArgument>();
            if (argument.currentType() != QDBusArgument::VariantType)
                return std::nullopt;
            value = qdbus_cast<QDBusVariant>(argument).variant();
            continue;
        }
        break;
    }
    // Checked strictly, since toBool() would also convert numbers and strings.
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

bool PortalMotionPreference::reduceMotion() const {
    // Testing for a stored value first lets a stored false win over a desktop that asks for
    // reduced motion.
    if (overrides_ && overrides_->hasStoredValue(overrideKey))
        return overrides_->boolForKey(overrideKey);
    return desktopReduce_;
}

void PortalMotionPreference::settingChanged(const QString &group, const QString &key,
                                            const QDBusVariant &value) {
    // The portal sends this signal for other settings too.
    if (group != kGroup || key != kKey)
        return;
    if (const std::optional<bool> enabled = animationsEnabled(QVariant::fromValue(value)))
        setDesktopReduce(!*enabled);
}

void PortalMotionPreference::setDesktopReduce(bool reduce) {
    if (reduce == desktopReduce_)
        return;
    desktopReduce_ = reduce;
    // Emitted even while an override hides the desktop value, so a listener has to ask
    // reduceMotion() for the effective answer.
    emit changed();
}
