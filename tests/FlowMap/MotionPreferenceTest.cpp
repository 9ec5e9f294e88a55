// Reduce Motion on Linux: the desktop portal's answer and the application's own override.
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/PortalMotionPreference.h"
#include "Platform/UserDefaults.h"

#include <QDBusArgument>
#include <QDBusVariant>
#include <QSignalSpy>

#include <gtest/gtest.h>

// The setting may arrive bare, in one D-Bus variant or in one inside another, and is unwrapped
// down to the value. Only a real boolean counts: the text "true" and the number 1 give no answer
// rather than a guess.
TEST(MotionPreference, ReadsTheAnimationsSettingThroughItsVariants) {
    EXPECT_EQ(PortalMotionPreference::animationsEnabled(QVariant(true)), true);
    EXPECT_EQ(PortalMotionPreference::animationsEnabled(QVariant::fromValue(QDBusVariant(false))), false);
    const QVariant twice = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(true))));
    EXPECT_EQ(PortalMotionPreference::animationsEnabled(twice), true);
    EXPECT_EQ(PortalMotionPreference::animationsEnabled(QVariant(QStringLiteral("true"))), std::nullopt);
    EXPECT_EQ(PortalMotionPreference::animationsEnabled(QVariant(1)), std::nullopt);
    EXPECT_EQ(PortalMotionPreference::animationsEnabled(QVariant()), std::nullopt);
}

TEST(MotionPreference, TheApplicationsOwnSettingWins) {
    auto defaults = std::make_shared<UserDefaults>(QStringLiteral("test.motion"),
                                                   std::make_shared<MemoryDefaultsStorage>());
    // No bus: the desktop says nothing, so motion is not reduced.
    PortalMotionPreference preference(defaults, QDBusConnection(QStringLiteral("no-such-bus")));
    EXPECT_FALSE(preference.reduceMotion());
    QSignalSpy changes(&preference, &MotionPreference::changed);
    defaults->set(PortalMotionPreference::overrideKey, true);
    EXPECT_TRUE(preference.reduceMotion());
    defaults->set(PortalMotionPreference::overrideKey, false);
    EXPECT_FALSE(preference.reduceMotion());
    defaults->set(QStringLiteral("somethingElse"), true);
    // The two counted changes are the override going to true and back to false. A write to an
    // unrelated key must not be announced, or listeners would update for nothing.
    EXPECT_EQ(changes.count(), 2);
    defaults->remove(PortalMotionPreference::overrideKey);
    // With the override gone the desktop's answer counts again. There is no bus to give one, so
    // the result is the default, not reduced.
    EXPECT_FALSE(preference.reduceMotion());
}
