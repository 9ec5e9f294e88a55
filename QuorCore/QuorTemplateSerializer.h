#pragma once

#include "QuorCore/QuorResult.h"
#include "QuorCore/QuorTemplate.h"

#include <QList>
#include <QMap>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

// Edits a template layout XML file in place as text: layers and their elements are found with regular
// expressions and only the pieces an edit names are replaced or inserted, so every other byte of the
// file (declaration, comments, indentation, line ends, unknown elements) stays as it was.
namespace QuorTemplateSerializer {

struct SerializerError {
    enum class Kind { cannotReadSource, layerCountMismatch, writeFailed, regexInitFailed, invalidValue };
    Kind kind = Kind::cannotReadSource;
    // cannotReadSource and writeFailed: the file concerned.
    QString path;
    // The cause: the file error, or for invalidValue what cannot be written and why.
    QString underlying;
    qint64 found = 0;
    qint64 requestedMaxIndex = 0;

    QString errorDescription() const;
};

struct TextboxEdits {
    std::optional<QString> string;
    std::optional<QString> fontName;
    std::optional<double> fontSize;
    std::optional<QuorColor> color;
    std::optional<QString> textAlignment;
    std::optional<double> rotation;
    std::optional<QuorShadowAttrs> shadow;
    std::optional<QuorBorderAttrs> border;
    std::optional<QuorBackgroundAttrs> background;

    friend bool operator==(const TextboxEdits &, const TextboxEdits &) = default;
};

struct StampEdits {
    std::optional<QString> key;
    std::optional<QString> stringFormat;
    std::optional<QString> prefixString;
    std::optional<bool> hideExtension;
    std::optional<bool> hideImageNumber;
    std::optional<QString> fontName;
    std::optional<double> fontSize;
    std::optional<QuorColor> color;
    std::optional<QString> textAlignment;
    std::optional<double> rotation;
    std::optional<QuorShadowAttrs> shadow;
    std::optional<QuorBorderAttrs> border;
    std::optional<QuorBackgroundAttrs> background;

    friend bool operator==(const StampEdits &, const StampEdits &) = default;
};

// An edit that had nowhere to go and left the file as it was: a negative index, or an element the
// layer lacks and that cannot be added there.
struct DroppedEdit {
    qint64 index = 0;
    // "filepath", "zindex", "frame", or the field of the text-box or stamp edit.
    QString field;
    QString reason;

    QString description() const;
    friend bool operator==(const DroppedEdit &, const DroppedEdit &) = default;
};

using EditResult = QuorResult<QList<DroppedEdit>, SerializerError>;

// Writes source with the edits to destination (which may be the same file), atomically. Keys count
// layers in document order (z-indexes and frames count only the layer tags that carry the
// attribute). Returns the edits that could not be placed, also logged; fails and writes nothing
// when a key is beyond the layers or a value cannot be written.
EditResult applyEdits(const QString &source, const QString &destination, const QMap<qint64, QRectF> &frames,
                      const QMap<qint64, QString> &filepaths, const QMap<qint64, qint64> &zindexes,
                      const QMap<qint64, TextboxEdits> &textboxEdits,
                      const QMap<qint64, StampEdits> &stampEdits);
EditResult applyEdits(const QString &source, const QString &destination, const QMap<qint64, QRectF> &frames);

// applyEdits on text already read; no file is touched and nothing is logged.
QuorResult<QString, SerializerError>
applyEditsToText(QString text, const QMap<qint64, QRectF> &frames, const QMap<qint64, QString> &filepaths,
                 const QMap<qint64, qint64> &zindexes, const QMap<qint64, TextboxEdits> &textboxEdits,
                 const QMap<qint64, StampEdits> &stampEdits, QList<DroppedEdit> *dropped = nullptr);

// Whole numbers below 1e9 as integers, anything else with at most 15 significant digits.
QString numberText(double value);
// "{{x, y}, {w, h}}" of the standardised rectangle, each value rounded half away from zero.
QString frameText(const QRectF &frame);
// A frame frameText can write: finite values that fit a 64-bit integer once rounded.
bool isWritableFrame(const QRectF &frame);
// "#RRGGBBAA" from the colour's components.
QString colorText(const QuorColor &color);
// Colours whose components are all finite.
bool isWritableColor(const QuorColor &color);
// "&", "<" and ">" as entities; quotation marks stay.
QString escapedText(const QString &text);

// Building blocks on the text of one layer element. A rule that finds nowhere to write returns the
// layer text unchanged and, given a list, names the field there.
QString setFontSize(const QString &layer, double size);
QString appendChildElement(const QString &layer, const QString &name, const QString &content);
QString replaceOrAppendElement(const QString &layer, const QString &name, const QString &elementText);
QString shadowElement(const QuorShadowAttrs &shadow);
QString borderElement(const QuorBorderAttrs &border);
QString backgroundElement(const QuorBackgroundAttrs &background);
QString applyTextboxEdits(const TextboxEdits &edits, const QString &layer,
                          QStringList *droppedFields = nullptr);
QString applyStampEdits(const StampEdits &edits, const QString &layer, QStringList *droppedFields = nullptr);

// Adding and removing whole layers. New layers go on lines of their own just above the line that
// closes the layout; a removed layer goes with its indentation and its line feed.
std::optional<SerializerError> removeLayer(const QString &source, const QString &destination, qint64 index);
std::optional<SerializerError> addGraphicLayer(const QString &source, const QString &destination,
                                               const QRectF &frame, qint64 zindex, const QString &filepath,
                                               bool hasMovableFrame, bool hasReplaceableContent);
std::optional<SerializerError> addImageLayer(const QString &source, const QString &destination,
                                             const QRectF &frame, qint64 zindex, const QString &key,
                                             const QString &filepath);
std::optional<SerializerError> addTextboxLayer(const QString &source, const QString &destination,
                                               const QRectF &frame, qint64 zindex, const QString &string,
                                               const QString &fontName, double fontSize, const QString &color,
                                               const QString &textAlignment);
std::optional<SerializerError> addStampLayer(const QString &source, const QString &destination,
                                             const QRectF &frame, qint64 zindex, const QString &key,
                                             const QString &string, const QString &fontName, double fontSize,
                                             const QString &color, const QString &textAlignment);
std::optional<SerializerError> insertBeforeLayoutEnd(const QString &block, const QString &source,
                                                     const QString &destination);

// removeLayer and the layout-end insertion on text already read.
QuorResult<QString, SerializerError> removeLayerFromText(const QString &text, qint64 index);
QuorResult<QString, SerializerError> insertBeforeLayoutEndInText(const QString &block, const QString &text);

// The file's text, keeping a leading byte-order mark so that writing it back gives the same bytes;
// fails on a file that cannot be read or is not UTF-8.
QuorResult<QString, SerializerError> readSource(const QString &path);
// The text of a file's bytes as readSource takes it; nothing when they are not UTF-8.
std::optional<QString> sourceText(const QByteArray &bytes);
std::optional<SerializerError> writeDestination(const QString &path, const QString &text);

} // namespace QuorTemplateSerializer
