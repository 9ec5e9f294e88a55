#include "Platform/PropertyList.h"

#include <QDateTime>
#include <QTimeZone>

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr qint64 kReferenceDateOffset = 978307200;

// Far deeper than any settings file, shallow enough that neither the conversion here nor the
// library's own recursive copying and freeing can run out of stack.
constexpr int kMaxDepth = 128;
// A binary property list may refer to one object from many places, and the library copies it into
// each: a few hundred bytes could otherwise stand for billions of values. Settings hold hundreds.
constexpr quint64 kMaxNodes = 20'000;

QString tooDeep() {
    return QStringLiteral("nested more than %1 levels deep").arg(kMaxDepth);
}

struct PlistFree {
    void operator()(plist_t node) const {
        if (node)
            plist_free(node);
    }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

QByteArray nodeXml(plist_t node) {
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    QByteArray result(xml ? xml : "", xml ? int(length) : 0);
    if (xml)
        plist_to_xml_free(xml);
    return result;
}

// libplist keeps one 64-bit field for every integer and writes values above INT64_MAX as
// negative numbers unless the node came from parsing; building the node from text keeps them.
plist_t newUnsignedNode(quint64 value) {
    const QByteArray xml =
        "<plist version=\"1.0\"><integer>" + QByteArray::number(value) + "</integer></plist>";
    plist_t node = nullptr;
    plist_from_memory(xml.constData(), uint32_t(xml.size()), &node);
    return node;
}

plist_t fromVariant(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort: {
        const quint64 v = value.toULongLong();
        if (v > quint64(std::numeric_limits<qint64>::max()))
            return newUnsignedNode(v);
        return plist_new_uint(v);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray data = value.toByteArray();
        return plist_new_data(data.constData(), uint64_t(data.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 msecs = value.toDateTime().toMSecsSinceEpoch() - kReferenceDateOffset * 1000;
        qint64 secs = msecs / 1000;
        qint64 rest = msecs % 1000;
        if (rest < 0) {
            rest += 1000;
            secs -= 1;
        }
        // The library stores dates in 32 bits of seconds; dates outside that span are clamped.
        if (secs > std::numeric_limits<int32_t>::max())
            secs = std::numeric_limits<int32_t>::max();
        if (secs < std::numeric_limits<int32_t>::min())
            secs = std::numeric_limits<int32_t>::min();
        return plist_new_date(int32_t(secs), int32_t(rest * 1000));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        for (const QVariant &item : value.toList()) {
            if (plist_t child = fromVariant(item))
                plist_array_append_item(array, child);
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (plist_t child = fromVariant(it.value()))
                plist_dict_set_item(dict, it.key().toUtf8().constData(), child);
        }
        return dict;
    }
    default:
        return nullptr;
    }
}

// The depth of the tree the library's XML reader would build, found by taking the text the way that
// reader does, step by step: where it finds a tag's end (skipping double-quoted attribute values,
// which may hold "<" and ">"), comments, declarations and the CDATA sections of texts, and where it
// stops with an error. Up to the point where the reader stops, the count here is the reader's own;
// after it nothing more is built, so counting on can only refuse more. Refuses the text as soon as
// a container would lie deeper than the limit.
class XmlNesting {
public:
    explicit XmlNesting(const QByteArray &data) : d_(data.constData()), n_(data.size()) {}

    bool within(int limit, QString *problem) {
        std::vector<char> path; // 'p' for a plist element, 'a' and 'd' for containers
        int parentDepth = 0;
        bool haveRoot = false;
        bool hasContent = false;
        while (i_ < n_) {
            skipSpace();
            if (i_ >= n_)
                return true;
            if (d_[i_] != '<')
                return true;
            if (++i_ >= n_)
                return true;
            if (d_[i_] == '?') {
                findStr("?>", true);
                if (i_ > n_ - 2 || !startsAt(i_, "?>"))
                    return true;
                i_ += 2;
                continue;
            }
            if (d_[i_] == '!') {
                if (n_ - i_ > 3 && startsAt(i_, "!--")) {
                    i_ += 3;
                    findStr("-->", false);
                    if (i_ > n_ - 3 || !startsAt(i_, "-->"))
                        return true;
                    i_ += 3;
                } else if (n_ - i_ > 8 && startsAt(i_, "!DOCTYPE")) {
                    if (!skipDoctype())
                        return true;
                } else {
                    return true;
                }
                continue;
            }
            const qsizetype nameAt = i_;
            findNext(" \r\n\t<>", false);
            if (i_ >= n_)
                return true;
            const qsizetype nameLength = i_ - nameAt;
            if (d_[i_] != '>')
                findNext("<>", true);
            if (i_ >= n_ || d_[i_] != '>')
                return true;
            // The reader copies the name as a C string: it ends at a NUL byte, or at a "/" that
            // ends the tag.
            QByteArrayView name(d_ + nameAt, nameLength);
            bool empty = false;
            if (d_[i_ - 1] == '/') {
                empty = true;
                const qsizetype slash = i_ - nameAt - 1;
                if (slash < nameLength)
                    name = name.first(slash);
            }
            if (const qsizetype nul = name.indexOf('\0'); nul >= 0)
                name = name.first(nul);
            ++i_;
            if (name == "plist") {
                hasContent = false;
                if (path.empty() && haveRoot)
                    return true;
                if (empty)
                    return true;
                path.push_back('p');
                continue;
            }
            if (name == "/plist") {
                if (!hasContent || path.empty() || path.back() != 'p')
                    return true;
                path.pop_back();
                continue;
            }
            hasContent = true;
            const bool array = name == "array";
            const bool container = array || name == "dict";
            if (container) {
                const int depth = haveRoot ? parentDepth + 1 : 1;
                if (depth > limit) {
                    if (problem)
                        *problem = tooDeep();
                    return false;
                }
                if (!haveRoot) {
                    haveRoot = true;
                    parentDepth = 1;
                }
                if (!empty) {
                    path.push_back(array ? 'a' : 'd');
                    parentDepth = depth;
                }
                continue;
            }
            if (name == "integer" || name == "real" || name == "true" || name == "false" ||
                name == "string" || name == "key" || name == "data" || name == "date") {
                if (!empty && !skipText(name, nameLength, !(name == "string" || name == "key")))
                    return true;
                // A value at the root is all the reader takes.
                if (!haveRoot)
                    return true;
                continue;
            }
            if (!name.startsWith("/"))
                return true;
            const char kind = name == "/array" ? 'a' : name == "/dict" ? 'd' : 0;
            if (path.empty() || path.back() != kind)
                return true;
            path.pop_back();
            if (--parentDepth == 0)
                return true;
        }
        return true;
    }

private:
    bool startsAt(qsizetype at, const char *text) const {
        const qsizetype length = qsizetype(std::strlen(text));
        return at >= 0 && n_ - at >= length && std::memcmp(d_ + at, text, size_t(length)) == 0;
    }

    void skipSpace() {
        while (i_ < n_ && (d_[i_] == ' ' || d_[i_] == '\t' || d_[i_] == '\r' || d_[i_] == '\n'))
            ++i_;
    }

    // From an opening double quote to its closing one; false, at the end, when there is none.
    bool skipQuote() {
        ++i_;
        while (i_ < n_ && d_[i_] != '"')
            ++i_;
        return i_ < n_;
    }

    void findStr(const char *text, bool skipQuotes) {
        const qsizetype length = qsizetype(std::strlen(text));
        while (i_ < n_ - length) {
            if (startsAt(i_, text))
                return;
            if (skipQuotes && d_[i_] == '"' && !skipQuote())
                return;
            ++i_;
        }
    }

    void findNext(const char *chars, bool skipQuotes) {
        while (i_ < n_) {
            if (skipQuotes && d_[i_] == '"' && !skipQuote())
                return;
            if (std::strchr(chars, d_[i_]) && d_[i_] != '\0')
                return;
            ++i_;
        }
    }

    bool skipDoctype() {
        i_ += 8;
        while (i_ < n_) {
            findNext(" \t\r\n[>", true);
            if (i_ >= n_)
                return false;
            if (d_[i_] == '[') {
                findStr("]>", true);
                if (i_ > n_ - 2 || !startsAt(i_, "]>"))
                    return false;
                i_ += 2;
                return true;
            }
            if (d_[i_] == '>') {
                ++i_;
                return true;
            }
            skipSpace();
        }
        return true;
    }

    // A value's text up to its closing tag, with comments and CDATA sections; false where the
    // reader fails on it.
    bool skipText(QByteArrayView name, qsizetype nameLength, bool skipLeadingSpace) {
        if (skipLeadingSpace)
            skipSpace();
        for (;;) {
            while (i_ < n_ && d_[i_] != '<')
                ++i_;
            if (i_ >= n_ || ++i_ >= n_)
                return false;
            if (d_[i_] == '/')
                break;
            if (d_[i_] != '!')
                return false;
            if (++i_ >= n_ - 1)
                return false;
            if (d_[i_] == '-' && d_[i_ + 1] == '-') {
                i_ += 2;
                findStr("-->", false);
                if (i_ > n_ - 3 || !startsAt(i_, "-->"))
                    return false;
                i_ += 3;
            } else if (d_[i_] == '[') {
                if (++i_ >= n_ - 8 || !startsAt(i_, "CDATA["))
                    return false;
                i_ += 6;
                findStr("]]>", false);
                if (i_ > n_ - 3 || !startsAt(i_, "]]>"))
                    return false;
                i_ += 3;
            } else {
                return false;
            }
        }
        ++i_;
        // Compared as C strings over the tag's full length: the name, then NUL bytes.
        if (i_ >= n_ - nameLength)
            return false;
        for (qsizetype k = 0; k < nameLength; ++k) {
            const char want = k < name.size() ? name[k] : '\0';
            if (d_[i_ + k] != want)
                return false;
            if (want == '\0')
                break;
        }
        i_ += nameLength;
        skipSpace();
        if (i_ >= n_ || d_[i_] != '>')
            return false;
        ++i_;
        return true;
    }

    const char *d_;
    qsizetype n_;
    qsizetype i_ = 0;
};

// Checks a binary property list before the library reads it: every container reachable from the
// root is within the nesting limit, there are no cycles, and the tree the library would build by
// copying shared objects stays within the node limit. Anything it cannot follow fails it.
class BinaryShape {
    struct Refs {
        quint64 at;
        quint64 count;
        bool container;
    };

public:
    explicit BinaryShape(const QByteArray &data)
        : d_(reinterpret_cast<const uchar *>(data.constData())), size_(quint64(data.size())) {}

    bool check(QString *problem) {
        if (!readTrailer())
            return fail(problem, QStringLiteral("malformed binary property list"));
        const quint64 count = objects_;
        std::vector<quint8> state(count, 0); // 0 unseen, 1 open, 2 done
        std::vector<quint32> depth(count, 0);
        std::vector<quint64> nodes(count, 0);
        struct Frame {
            quint64 index;
            Refs refs;
            quint64 next;
        };
        std::vector<Frame> stack;
        // Empty, or why the object cannot be read.
        auto open = [&](quint64 index) -> QString {
            QString why;
            const std::optional<Refs> refs = references(index, why);
            if (!refs)
                return why;
            state[index] = 1;
            nodes[index] = 1;
            stack.push_back({index, *refs, 0});
            return {};
        };
        if (const QString why = open(root_); !why.isEmpty())
            return fail(problem, why);
        while (!stack.empty()) {
            Frame &top = stack.back();
            if (top.next == top.refs.count) {
                const quint64 done = top.index;
                state[done] = 2;
                if (top.refs.container)
                    depth[done] += 1;
                stack.pop_back();
                if (depth[done] > quint32(kMaxDepth))
                    return fail(problem, tooDeep());
                if (!stack.empty())
                    addChild(stack.back().index, done, depth, nodes);
                if (nodes[stack.empty() ? done : stack.back().index] > kMaxNodes)
                    return fail(problem, QStringLiteral("more than %1 values").arg(kMaxNodes));
                continue;
            }
            const quint64 child = readUnsigned(top.refs.at + top.next * refSize_, refSize_);
            ++top.next;
            if (child >= count)
                return fail(problem, QStringLiteral("malformed binary property list"));
            if (state[child] == 1)
                return fail(problem, QStringLiteral("a binary property list that contains itself"));
            if (state[child] == 2) {
                addChild(top.index, child, depth, nodes);
                if (nodes[top.index] > kMaxNodes)
                    return fail(problem, QStringLiteral("more than %1 values").arg(kMaxNodes));
                continue;
            }
            if (stack.size() > size_t(kMaxDepth) + 1)
                return fail(problem, tooDeep());
            if (const QString why = open(child); !why.isEmpty())
                return fail(problem, why);
        }
        return true;
    }

private:
    static bool fail(QString *problem, const QString &why) {
        if (problem)
            *problem = why;
        return false;
    }

    static void addChild(quint64 parent, quint64 child, std::vector<quint32> &depth,
                         std::vector<quint64> &nodes) {
        depth[parent] = std::max(depth[parent], depth[child]);
        nodes[parent] = std::min(nodes[parent] + nodes[child], kMaxNodes + 1);
    }

    quint64 readUnsigned(quint64 at, unsigned width) const {
        quint64 value = 0;
        for (unsigned i = 0; i < width; ++i)
            value = (value << 8) | d_[at + i];
        return value;
    }

    bool readTrailer() {
        constexpr quint64 headerSize = 8;
        constexpr quint64 trailerSize = 32;
        if (size_ < headerSize + trailerSize)
            return false;
        dataEnd_ = size_ - trailerSize;
        const quint64 t = dataEnd_;
        offsetSize_ = d_[t + 6];
        refSize_ = d_[t + 7];
        objects_ = readUnsigned(t + 8, 8);
        root_ = readUnsigned(t + 16, 8);
        tableAt_ = readUnsigned(t + 24, 8);
        auto usual = [](unsigned width) { return width == 1 || width == 2 || width == 4 || width == 8; };
        if (!usual(offsetSize_) || !usual(refSize_) || objects_ == 0 || root_ >= objects_ ||
            tableAt_ < headerSize || tableAt_ >= dataEnd_)
            return false;
        return objects_ <= (dataEnd_ - tableAt_) / offsetSize_;
    }

    // Where the object's references start and how many there are; none for values that hold no
    // others. Absent, with the reason, when the object lies outside the data or is a text holding a
    // NUL character, which the library cannot hand over whole (as a key it even aborts).
    std::optional<Refs> references(quint64 index, QString &why) const {
        why = QStringLiteral("malformed binary property list");
        const quint64 at = readUnsigned(tableAt_ + index * offsetSize_, offsetSize_);
        if (at < 8 || at >= tableAt_)
            return std::nullopt;
        const quint8 marker = d_[at];
        const quint8 type = marker >> 4;
        const bool text = type == 0x5 || type == 0x6;
        Refs refs{at + 1, 0, type == 0xA || type == 0xC || type == 0xD};
        if (!refs.container && !text)
            return refs;
        quint64 count = marker & 0x0F;
        if (count == 0x0F) {
            // A longer count follows as an integer object of 1, 2, 4 or 8 bytes.
            if (refs.at >= tableAt_ || (d_[refs.at] >> 4) != 0x1 || (d_[refs.at] & 0x0F) > 3)
                return std::nullopt;
            const unsigned width = 1u << (d_[refs.at] & 0x0F);
            if (refs.at + 1 + width > tableAt_)
                return std::nullopt;
            count = readUnsigned(refs.at + 1, width);
            refs.at += 1 + width;
        }
        if (text) {
            // ASCII texts have one byte a character, UTF-16 ones two.
            const quint64 width = type == 0x6 ? 2 : 1;
            if (count > (tableAt_ - refs.at) / width)
                return std::nullopt;
            for (quint64 i = 0; i < count; ++i) {
                const quint64 unit = refs.at + i * width;
                if (d_[unit] == 0 && (width == 1 || d_[unit + 1] == 0)) {
                    why = QStringLiteral("a text holds a NUL byte");
                    return std::nullopt;
                }
            }
            return Refs{refs.at, 0, false};
        }
        const quint64 perEntry = type == 0xD ? 2 : 1;
        if (count > (tableAt_ - refs.at) / (perEntry * refSize_))
            return std::nullopt;
        refs.count = count * perEntry;
        return refs;
    }

    const uchar *d_;
    quint64 size_;
    quint64 dataEnd_ = 0;
    unsigned offsetSize_ = 0;
    unsigned refSize_ = 0;
    quint64 objects_ = 0;
    quint64 root_ = 0;
    quint64 tableAt_ = 0;
};

// Turns the library's tree into Qt values. Every value is checked before it is used: a text holding
// a NUL byte (which the library cannot hand over whole, and the XML form cannot hold) or nesting
// beyond the limit makes the whole file unusable.
class Converter {
public:
    std::optional<QVariant> convert(plist_t node, int depth) {
        switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t v = 0;
            plist_get_bool_val(node, &v);
            return QVariant(v != 0);
        }
        case PLIST_UINT: {
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            if (v > uint64_t(std::numeric_limits<int64_t>::max())) {
                // The same bits stand for a negative or a large unsigned number; the text tells which.
                const QByteArray xml = nodeXml(node);
                const int start = xml.indexOf("<integer>");
                if (start >= 0 && xml.mid(start + 9, 1) != "-")
                    return QVariant(quint64(v));
            }
            return QVariant(qint64(v));
        }
        case PLIST_REAL: {
            double v = 0;
            plist_get_real_val(node, &v);
            return QVariant(v);
        }
        case PLIST_STRING: {
            uint64_t length = 0;
            const char *text = plist_get_string_ptr(node, &length);
            if (!text || length == 0)
                return QVariant(QString());
            if (length > uint64_t(std::numeric_limits<int32_t>::max()) || std::memchr(text, 0, length))
                return fail(QStringLiteral("a text holds a NUL byte"));
            return QVariant(QString::fromUtf8(text, qsizetype(length)));
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char *data = plist_get_data_ptr(node, &length);
            if (!data || length == 0)
                return QVariant(QByteArray());
            return QVariant(QByteArray(data, qsizetype(length)));
        }
        case PLIST_DATE: {
            int32_t secs = 0;
            int32_t usecs = 0;
            plist_get_date_val(node, &secs, &usecs);
            const qint64 msecs = (qint64(secs) + kReferenceDateOffset) * 1000 + usecs / 1000;
            return QVariant(QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc()));
        }
        case PLIST_ARRAY: {
            if (depth >= kMaxDepth)
                return fail(tooDeep());
            QVariantList list;
            const uint32_t count = plist_array_get_size(node);
            for (uint32_t i = 0; i < count; ++i) {
                const std::optional<QVariant> item = convert(plist_array_get_item(node, i), depth + 1);
                if (!item)
                    return std::nullopt;
                if (item->isValid())
                    list.append(*item);
            }
            return QVariant(list);
        }
        case PLIST_DICT: {
            if (depth >= kMaxDepth)
                return fail(tooDeep());
            QVariantMap map;
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            std::optional<QVariant> result;
            for (;;) {
                char *key = nullptr;
                plist_t child = nullptr;
                plist_dict_next_item(node, iter, &key, &child);
                if (!child) {
                    std::free(key);
                    result = QVariant(map);
                    break;
                }
                const std::optional<QVariant> item = convert(child, depth + 1);
                if (item && item->isValid())
                    map.insert(QString::fromUtf8(key ? key : ""), *item);
                std::free(key);
                if (!item)
                    break;
            }
            std::free(iter);
            return result;
        }
        default:
            // Keyed-archiver UIDs and the like have no plain value; containers leave them out.
            return QVariant();
        }
    }

    const QString &problem() const { return problem_; }

private:
    std::optional<QVariant> fail(const QString &why) {
        if (problem_.isEmpty())
            problem_ = why;
        return std::nullopt;
    }

    QString problem_;
};

} // namespace

QByteArray PropertyList::toXml(const QVariantMap &values) {
    PlistPtr root(fromVariant(QVariant(values)));
    return nodeXml(root.get());
}

std::optional<QVariantMap> PropertyList::parse(const QByteArray &data, QString *problem) {
    auto failed = [problem](const QString &why) -> std::optional<QVariantMap> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    if (data.isEmpty())
        return failed(QStringLiteral("empty"));
    if (data.size() > std::numeric_limits<int32_t>::max())
        return failed(QStringLiteral("too large"));
    // The library itself recurses while it copies and frees, so the shape is checked first.
    QString why;
    const bool binary = data.startsWith("bplist00");
    if (binary ? !BinaryShape(data).check(&why) : !XmlNesting(data).within(kMaxDepth, &why))
        return failed(why);
    plist_t raw = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &raw);
    PlistPtr root(raw);
    if (!raw)
        return failed(QStringLiteral("not a property list"));
    if (plist_get_node_type(raw) != PLIST_DICT)
        return failed(QStringLiteral("not a dictionary at the top"));
    Converter converter;
    const std::optional<QVariant> values = converter.convert(raw, 0);
    if (!values)
        return failed(converter.problem());
    return values->toMap();
}
