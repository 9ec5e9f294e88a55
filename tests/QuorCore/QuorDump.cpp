// quor-dump: prints a template layout, a canvas order or a package order file as JSON, the way the
// readers see it, so a file can be checked from the shell.
//   quor-dump template|canvas|package <file>
#include "QuorCore/QuorCanvasParser.h"
#include "QuorCore/QuorPackageParser.h"
#include "QuorCore/QuorTemplateParser.h"
#include "QuorCore/QuorTemplateSerializer.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

// An unset optional becomes JSON null, so its key still shows in the output and can be told from
// an empty string.
QJsonValue optionalText(const std::optional<QString> &text) {
    return text ? QJsonValue(*text) : QJsonValue();
}

// Order is x, y, width, height, not two corner points.
QJsonArray rect(const QRectF &r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

// Goes through the serializer so that the dump shows colours in the same notation the serializer
// uses.
QString color(const QuorColor &c) {
    return QuorTemplateSerializer::colorText(c);
}

// Pairs in an array rather than an object, because an object holds one value per key and sorts its
// keys: repeated names and their order would be lost. Two extras print as
// [["tray","2"],["whattoprint","inner"]].
QJsonArray namedValues(const QuorNamedValues &values) {
    QJsonArray out;
    for (const auto &[name, text] : values)
        out.append(QJsonArray{name, text});
    return out;
}

QString gravityName(QuorGravity gravity) {
    // No default label, so a compiler that checks enum switches can point out a newly added value;
    // fill leaves the switch and shares the final return.
    switch (gravity) {
    case QuorGravity::resizeAspect:
        return QStringLiteral("resizeAspect");
    case QuorGravity::resizeAspectFill:
        return QStringLiteral("resizeAspectFill");
    case QuorGravity::fill:
        break;
    }
    return QStringLiteral("fill");
}

// Shared by textbox and stamp layers, which only need members of the same names; a type lacking
// one fails to compile. Fields are added to the caller's object, so call it on the object that
// already holds the layer's own keys.
template <typename Text> void addTextFields(QJsonObject &o, const Text &t) {
    o[QStringLiteral("fontName")] = t.fontName;
    o[QStringLiteral("fontSize")] = t.fontSize;
    o[QStringLiteral("color")] = color(t.color);
    o[QStringLiteral("textAlignment")] = t.textAlignment;
    o[QStringLiteral("textOpacity")] = t.textOpacity;
    o[QStringLiteral("rotation")] = t.rotation;
    o[QStringLiteral("autorotate")] = t.autorotate;
    o[QStringLiteral("excludeFromPrintToFile")] = t.excludeFromPrintToFile;
    o[QStringLiteral("excludeFromPrintToPrinter")] = t.excludeFromPrintToPrinter;
    // Unlike optionalText, an unset shadow, border or background leaves its key out altogether.
    // The enabled flag is printed as well, because a group can be present and switched off.
    if (t.shadow) {
        o[QStringLiteral("shadow")] = QJsonObject{
            {QStringLiteral("enabled"), t.shadow->enabled},
            {QStringLiteral("blur"), t.shadow->blur},
            {QStringLiteral("color"), color(t.shadow->color)},
            {QStringLiteral("offset"), QJsonArray{t.shadow->offset.width(), t.shadow->offset.height()}}};
    }
    if (t.border) {
        o[QStringLiteral("border")] = QJsonObject{{QStringLiteral("enabled"), t.border->enabled},
                                                  {QStringLiteral("clipsContent"), t.border->clipsContent},
                                                  {QStringLiteral("color"), color(t.border->color)},
                                                  {QStringLiteral("width"), t.border->width}};
    }
    if (t.background) {
        o[QStringLiteral("background")] = QJsonObject{{QStringLiteral("enabled"), t.background->enabled},
                                                      {QStringLiteral("color"), color(t.background->color)}};
    }
}

// Writes the fields common to all payload types first, then adds the type name and the fields of
// the one alternative the variant holds.
QJsonObject layerJson(const QuorLayer &layer) {
    QJsonObject o;
    // The generic lambda is compiled for each alternative, so a new payload type must have frame
    // and zindex too.
    std::visit(
        [&o](const auto &l) {
            o[QStringLiteral("frame")] = rect(l.frame);
            // Text rather than a number, since a JSON number read as a double is exact only up to
            // 2^53.
            o[QStringLiteral("zindex")] = QString::number(l.zindex);
        },
        layer.payload);
    // get_if gives null unless the variant holds that type, so just one branch runs. A new payload
    // type needs its own branch here; without one it would print frame and zindex but no type.
    if (const auto *g = std::get_if<QuorGraphicLayer>(&layer.payload)) {
        o[QStringLiteral("type")] = QStringLiteral("graphic");
        o[QStringLiteral("filepath")] = g->filepath;
        o[QStringLiteral("gravity")] = gravityName(g->gravity);
        o[QStringLiteral("hasMovableFrame")] = g->hasMovableFrame;
        o[QStringLiteral("hasReplaceableContent")] = g->hasReplaceableContent;
    } else if (const auto *i = std::get_if<QuorImageLayer>(&layer.payload)) {
        o[QStringLiteral("type")] = QStringLiteral("image");
        o[QStringLiteral("key")] = i->key;
        o[QStringLiteral("filepath")] = i->filepath;
    } else if (const auto *t = std::get_if<QuorTextboxLayer>(&layer.payload)) {
        o[QStringLiteral("type")] = QStringLiteral("textbox");
        o[QStringLiteral("string")] = t->string;
        o[QStringLiteral("hasMovableFrame")] = t->hasMovableFrame;
        o[QStringLiteral("hasReplaceableContent")] = t->hasReplaceableContent;
        addTextFields(o, *t);
    } else if (const auto *n = std::get_if<QuorNodeLayer>(&layer.payload)) {
        o[QStringLiteral("type")] = QStringLiteral("node");
        o[QStringLiteral("filepath")] = n->filepath;
        o[QStringLiteral("key")] = n->key;
    } else if (const auto *s = std::get_if<QuorStampLayer>(&layer.payload)) {
        o[QStringLiteral("type")] = QStringLiteral("stamp");
        o[QStringLiteral("key")] = s->key;
        o[QStringLiteral("stringFormat")] = s->stringFormat;
        o[QStringLiteral("prefixString")] = s->prefixString;
        o[QStringLiteral("hideExtension")] = s->hideExtension;
        o[QStringLiteral("hideImageNumber")] = s->hideImageNumber;
        addTextFields(o, *s);
    }
    return o;
}

// Used both for a canvas order and for the canvases inside a package, so a change here shows up in
// both dumps.
QJsonObject canvasJson(const QuorCanvas &c) {
    QJsonArray templates;
    for (const QuorCanvasTemplate &t : c.templates)
        templates.append(
            QJsonObject{{QStringLiteral("role"), t.role}, {QStringLiteral("filepath"), t.filepath}});
    QJsonArray destinations;
    for (const QuorCanvasDestination &d : c.destinations) {
        destinations.append(QJsonObject{
            {QStringLiteral("kind"), QuorCanvasDestination::text(d.kind)},
            {QStringLiteral("queue"), optionalText(d.queue)},
            {QStringLiteral("model"), optionalText(d.model)},
            {QStringLiteral("papersize"), optionalText(d.papersize)},
            {QStringLiteral("gravity"), optionalText(d.gravity)},
            // As text: JSON numbers lose 64-bit precision.
            {QStringLiteral("copies"), d.copies ? QJsonValue(QString::number(*d.copies)) : QJsonValue()},
            {QStringLiteral("filepath"), optionalText(d.filepath)},
            {QStringLiteral("extras"), namedValues(d.extras)}});
    }
    // QJsonObject keeps its keys sorted, so the printed order is alphabetical and not the order
    // written here.
    return {{QStringLiteral("id"), c.id.toString()},
            {QStringLiteral("name"), c.name},
            {QStringLiteral("canvasURL"), optionalText(c.canvasURL)},
            {QStringLiteral("templates"), templates},
            {QStringLiteral("whatToPrint"), c.whatToPrint},
            {QStringLiteral("photoEffect"), c.photoEffect},
            {QStringLiteral("destinations"), destinations},
            {QStringLiteral("extras"), namedValues(c.extras)}};
}

// Returns the exit status so that main can report and leave in one statement; the message goes to
// stderr and stdout stays empty for a script that reads the JSON.
int fail(const QString &message) {
    std::fprintf(stderr, "quor-dump: %s\n", qPrintable(message));
    return 1;
}

} // namespace

// Exit status is 0 after a dump, 1 when the file can't be read or parsed, and 2 for wrong usage.
// JSON is written only at the end, once parsing has succeeded.
int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quor-dump template|canvas|package <file>\n");
        return 2;
    }
    // Arguments arrive in the local 8-bit encoding, whereas the JSON printed at the end is UTF-8.
    const QString kind = QString::fromLocal8Bit(argv[1]);
    const QString path = QString::fromLocal8Bit(argv[2]);
    // Made absolute first because a relative path would give a relative URL, and this URL is
    // printed as the id of a canvas or package. The template parser takes the plain path instead.
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    QJsonObject out;
    if (kind == QLatin1String("template")) {
        QuorTemplateParser parser;
        const auto result = parser.parse(path);
        if (!result)
            return fail(result.error().errorDescription());
        QJsonArray layers;
        for (const QuorLayer &layer : result->layers)
            layers.append(layerJson(layer));
        out = {{QStringLiteral("size"), QJsonArray{result->size.width(), result->size.height()}},
               {QStringLiteral("layers"), layers}};
    } else if (kind == QLatin1String("canvas")) {
        QuorCanvasParser parser;
        const auto result = parser.parse(url);
        if (!result)
            return fail(result.error().errorDescription());
        out = canvasJson(result.value());
    } else if (kind == QLatin1String("package")) {
        QuorPackageParser parser;
        const auto result = parser.parse(url);
        if (!result)
            return fail(result.error().errorDescription());
        QJsonArray prices;
        // startQuantity is printed as text for the same precision reason as copies; amount is
        // passed on as it was read, so 10.00 keeps its zeros.
        for (const QuorPackagePrice &price : result->prices) {
            prices.append(QJsonObject{{QStringLiteral("startQuantity"), QString::number(price.startQuantity)},
                                      {QStringLiteral("amount"), price.amount}});
        }
        QJsonArray canvases;
        for (const QuorCanvas &canvas : result->canvases)
            canvases.append(canvasJson(canvas));
        out = {{QStringLiteral("id"), result->id.toString()},
               {QStringLiteral("name"), result->name},
               {QStringLiteral("plucode"), optionalText(result->plucode)},
               {QStringLiteral("prices"), prices},
               {QStringLiteral("flatPrice"), optionalText(result->flatPrice)},
               {QStringLiteral("extras"), namedValues(result->extras)},
               {QStringLiteral("canvases"), canvases}};
    } else {
        // An unknown kind is noticed here, before any parser has run, and counts as wrong usage
        // rather than a failed read.
        std::fprintf(stderr, "usage: quor-dump template|canvas|package <file>\n");
        return 2;
    }
    const QByteArray json = QJsonDocument(out).toJson(QJsonDocument::Indented);
    // Written by length, not as a format string, so percent signs in names come out unchanged.
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    return 0;
}
