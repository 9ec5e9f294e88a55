#pragma once

#include <QByteArray>
#include <QList>

// Property-list files built byte by byte, for shapes no writer would make.
namespace PlistBytes {

inline QByteArray bigEndian(quint64 value, int width) {
    QByteArray out(width, '\0');
    for (int i = width - 1; i >= 0; --i, value >>= 8)
        out[i] = char(value & 0xFF);
    return out;
}

// A reference to object `index` in a file whose references are 4 bytes wide.
inline QByteArray ref(quint32 index) {
    return bigEndian(index, 4);
}

// A binary property list of the given objects (each its marker byte and body), offsets and
// references 4 bytes wide, the first object at the root.
inline QByteArray binary(const QList<QByteArray> &objects) {
    QByteArray out("bplist00");
    QList<quint64> offsets;
    for (const QByteArray &object : objects) {
        offsets.append(quint64(out.size()));
        out += object;
    }
    const quint64 table = quint64(out.size());
    for (quint64 offset : offsets)
        out += bigEndian(offset, 4);
    out += QByteArray(6, '\0');
    out += char(4);
    out += char(4);
    out += bigEndian(quint64(objects.size()), 8);
    out += bigEndian(0, 8);
    out += bigEndian(table, 8);
    return out;
}

// {"a": [[[…]]]} with `depth` arrays inside one another. With `twice`, each array holds the next
// one two times, so the file stays small while its unfolded tree doubles at every level.
inline QByteArray nestedArraysBinary(int depth, bool twice = false) {
    QList<QByteArray> objects;
    objects.append(char(0xD1) + ref(1) + ref(2));
    objects.append(QByteArray("\x51"
                              "a"));
    for (int i = 0; i < depth - 1; ++i) {
        const quint32 next = quint32(3 + i);
        objects.append(twice ? char(0xA2) + ref(next) + ref(next) : char(0xA1) + ref(next));
    }
    objects.append(QByteArray(1, char(0xA0)));
    return binary(objects);
}

// The same as XML: {"a": [[[…]]]} with `depth` arrays inside one another.
inline QByteArray nestedArraysXml(int depth) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>a</key>" +
           QByteArray("<array>").repeated(depth) + QByteArray("</array>").repeated(depth) +
           "</dict></plist>\n";
}

} // namespace PlistBytes
