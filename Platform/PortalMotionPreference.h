#pragma once

#include "Platform/MotionPreference.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QVariant>

#include <optional>

#include <memory>

class UserDefaults;

// Reduce Motion on Linux: GNOME's "enable-animations" as the desktop's settings portal reports it
// (animations off means reduce motion), read at start and followed while the application runs. A
// Boolean "reduceMotion" stored in the application's own defaults wins over the desktop. Without a
// portal (no session bus, another desktop) motion is not reduced.
class PortalMotionPreference : public MotionPreference {
    Q_OBJECT
public:
    explicit PortalMotionPreference(std::shared_ptr<UserDefaults> overrides = nullptr,
                                    const QDBusConnection &bus = QDBusConnection::sessionBus());

    bool reduceMotion() const override;

    static inline const QString overrideKey = QStringLiteral("reduceMotion");
    // The portal's answer to a Read of "enable-animations" (possibly wrapped in variants); nothing
    // when it holds no Boolean.
    static std::optional<bool> animationsEnabled(const QVariant &reply);

private slots:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void setDesktopReduce(bool reduce);

    std::shared_ptr<UserDefaults> overrides_;
    bool desktopReduce_ = false;
};
