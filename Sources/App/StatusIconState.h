#pragma once

#include <QString>

#include <optional>

// What the tray icon of a Backup Station shows: the plain archive box when all is well, a badge for
// unavailable folders, attention or an incomplete setup, and turning arrows while a run spins the
// icon. A plain value; the drawing is the view's.
struct StatusIconState {
    int unavailable = 0;
    bool attention = false;
    bool notSetUp = false;
    // Degrees while the icon spins; none when it is still.
    std::optional<double> spinAngle;

    enum class PillColour { red, gray };
    struct Badge {
        QString text;
        PillColour colour = PillColour::red;
        bool operator==(const Badge &) const = default;
    };

    static inline const QString archiveSymbol = QStringLiteral("archivebox");
    static inline const QString spinSymbol = QStringLiteral("arrow.triangle.2.circlepath");
    // The canvas of a drawn icon, in points.
    static constexpr int width = 21;
    static constexpr int height = 18;

    // "unavailable|attention|notSetUp|angle": the Booleans as "true"/"false", the angle cut to whole
    // degrees toward zero or "-" without one. Equal keys draw the same picture.
    QString key() const;
    // No unavailable folder, no attention, set up and still: the plain template symbol.
    bool isPlain() const;
    // The symbol drawn: the turning arrows while spinning, else the archive box.
    QString symbol() const;
    // Unavailable folders before attention before an incomplete setup; none in the plain state.
    std::optional<Badge> badge() const;
    // The text for screen readers and the tray's tool tip.
    QString accessibilityText() const;

    bool operator==(const StatusIconState &) const = default;
};
