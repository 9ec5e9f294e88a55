#pragma once

#include "QuorCore/QuorColor.h"

#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <variant>

// A photo layout template in memory: one printed page, its size and its layers. Every record is a
// plain value; nothing in it refers back to the file it came from.

enum class QuorTemplateOrientation { landscape, portrait, neutral };

// How a graphic layer's picture fits its frame: stretched, fitted inside, or covering it.
enum class QuorGravity { fill, resizeAspect, resizeAspectFill };

// The gravity a template file's text names; anything unknown (absent text included) is fill. The text
// is compared lower-cased but not trimmed.
QuorGravity quorGravityFromXmlValue(const std::optional<QString> &xmlValue);

struct QuorShadowAttrs {
    bool enabled = false;
    double blur = 0;
    QuorColor color = QuorColor::black();
    QSizeF offset{0, 0};

    friend bool operator==(const QuorShadowAttrs &a, const QuorShadowAttrs &b);
};

struct QuorBorderAttrs {
    bool enabled = false;
    bool clipsContent = false;
    QuorColor color = QuorColor::black();
    double width = 0;

    friend bool operator==(const QuorBorderAttrs &a, const QuorBorderAttrs &b);
};

struct QuorBackgroundAttrs {
    bool enabled = false;
    QuorColor color = QuorColor::white();

    friend bool operator==(const QuorBackgroundAttrs &a, const QuorBackgroundAttrs &b);
};

// A fixed picture.
struct QuorGraphicLayer {
    QRectF frame;
    qint64 zindex = 0;
    QString filepath;
    QuorGravity gravity = QuorGravity::fill;
    bool hasMovableFrame = false;
    bool hasReplaceableContent = false;
};

// A slot that takes a photo.
struct QuorImageLayer {
    QRectF frame;
    qint64 zindex = 0;
    QString key;
    QString filepath;
};

// A fixed text.
struct QuorTextboxLayer {
    QRectF frame;
    qint64 zindex = 0;
    QString string;
    QString fontName;
    double fontSize = 16;
    QuorColor color = QuorColor::black();
    QString textAlignment;
    double textOpacity = 1;
    double rotation = 0;
    bool autorotate = false;
    bool excludeFromPrintToFile = false;
    bool excludeFromPrintToPrinter = false;
    bool hasMovableFrame = false;
    bool hasReplaceableContent = false;
    std::optional<QuorShadowAttrs> shadow;
    std::optional<QuorBorderAttrs> border;
    std::optional<QuorBackgroundAttrs> background;
};

struct QuorNodeLayer {
    QRectF frame;
    qint64 zindex = 0;
    QString filepath;
    QString key;
};

struct QuorStampContext;

// A text made when the page is produced, chosen by its token (key).
struct QuorStampLayer {
    QRectF frame;
    qint64 zindex = 0;
    QString key;
    QString stringFormat;
    QString prefixString;
    bool hideExtension = false;
    bool hideImageNumber = false;
    QString fontName;
    double fontSize = 16;
    QuorColor color = QuorColor::black();
    QString textAlignment;
    double textOpacity = 1;
    double rotation = 0;
    bool autorotate = false;
    bool excludeFromPrintToFile = false;
    bool excludeFromPrintToPrinter = false;
    std::optional<QuorShadowAttrs> shadow;
    std::optional<QuorBorderAttrs> border;
    std::optional<QuorBackgroundAttrs> background;

    // The prefix and the token's value for this page; absent when the token has no value.
    std::optional<QString> resolvedText(const QuorStampContext &context) const;
    // The date pattern of a named style ("shortDate", "abrevDate", "longDate"), matched exactly.
    static std::optional<QString> dateFormat(const QString &style);
};

struct QuorLayer {
    std::variant<QuorGraphicLayer, QuorImageLayer, QuorTextboxLayer, QuorNodeLayer, QuorStampLayer> payload;

    qint64 zindex() const;
};

// The facts of one produced page that stamps can show.
struct QuorStampContext {
    std::optional<QString> filename;
    QDateTime now;
    std::optional<QString> packageName;
    std::optional<QString> templateName;
    std::optional<QString> groupCode;

    // No file, package, template or group; the moment of the first use, fixed from then on.
    static const QuorStampContext &empty();
};

// Where the library looks for templates. The shared root and the resource folder are fixed places of
// the family's applications; tests and other hosts point them elsewhere.
struct QuorTemplatePlaces {
    QString sharedRoot;
    // Empty when the application has no resource folder.
    QString resourceFolder;
    QString documentsFolder;

    static inline const QString defaultSharedRoot = QStringLiteral("/Users/Shared/Orlenza");
    // The shared root above, the application's resource folder and the user's documents folder.
    static QuorTemplatePlaces standard();
};

struct QuorTemplate {
    QSizeF size{0, 0};
    // In file order, not sorted by zindex.
    QList<QuorLayer> layers;

    // The relative path under the shared root, else the resource folder, where something exists;
    // else under the documents folder whether or not it exists. A path that climbs out of a folder
    // counts as nothing there; one that climbs out of the documents folder gives no location.
    static std::optional<QString>
    resourceURL(const QString &relativePath,
                const QuorTemplatePlaces &places = QuorTemplatePlaces::standard());
    // The template at path, or nothing when the path is empty, missing or unreadable.
    static std::optional<QuorTemplate> load(const QString &path);
    // Looks for the sample template in its shared and built-in places, logging each step at debug level.
    static std::optional<QuorTemplate>
    loadSample(const QuorTemplatePlaces &places = QuorTemplatePlaces::standard());
    // loadSample() with the standard places, run once per process.
    static const std::optional<QuorTemplate> &sample();
};
