/*
 * Reads JSON text into a tree of JsonNode values and writes such a tree back as compact text.
 * Parsing first decodes the UTF-8, then a recursive-descent reader walks the text once with a
 * single shared position. A failure at any depth is passed straight up, so the caller gets a whole
 * tree or nothing. Numbers stay as text in the tree and are converted only when an integer is
 * asked for. Writing walks the tree recursively and appends to one shared buffer.
 */
#include "Settings/JsonNode.h"

#include <QStringDecoder>

#include <cctype>
#include <cstdio>

#include <limits>

namespace {

// Deep enough for any document the application writes, shallow enough for the stack.
constexpr int maxDepth = 256;

// Accepts an optional minus followed by at least one ASCII digit, so "-", "1.0" and "1e3" are
// refused. The range is not judged here; the Qt conversions that follow in toInt64 and toUInt64
// report overflow.
bool isIntegerText(const QString &text) {
    qsizetype i = 0;
    if (i < text.size() && text.at(i) == QLatin1Char('-'))
        ++i;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Writes text as a quoted JSON string, for values and object keys alike. Plain characters only
// lengthen the current run; a character that needs escaping ends the run, is written in its
// escaped form, and a new run starts after it. For a"b the run "a" is flushed, the escaped quote
// is written, and "b" goes out with the final flush.
void appendEscaped(QByteArray &out, const QString &text) {
    out.append('"');
    // Runs of plain characters are encoded whole, so a surrogate pair becomes one four-byte UTF-8
    // character. A lone surrogate cannot be written as UTF-8 and becomes U+FFFD.
    qsizetype runStart = 0;
    auto flush = [&](qsizetype end) {
        if (end > runStart)
            out.append(QStringView(text).mid(runStart, end - runStart).toUtf8());
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        const char *escape = nullptr;
        switch (u) {
        case u'"':
            escape = "\\\"";
            break;
        case u'\\':
            escape = "\\\\";
            break;
        case u'\b':
            escape = "\\b";
            break;
        case u'\f':
            escape = "\\f";
            break;
        case u'\n':
            escape = "\\n";
            break;
        case u'\r':
            escape = "\\r";
            break;
        case u'\t':
            escape = "\\t";
            break;
        default:
            // A proper surrogate pair stays in the run. The index steps onto the second half here
            // and the loop then moves past it, so that half is never judged on its own.
            if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                ++i;
                continue;
            }
            // This continue belongs to the for loop and skips the flush below. The breaks above
            // leave only the switch and so do reach the flush.
            if (u >= 0x20 && !QChar::isSurrogate(u))
                continue;
        }
        flush(i);
        runStart = i + 1;
        if (escape) {
            out.append(escape);
        } else if (QChar::isSurrogate(u)) {
            out.append("\xEF\xBF\xBD");
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(u));
            out.append(buffer);
        }
    }
    flush(text.size());
    out.append('"');
}

} // namespace

// Reader for a single text: pos_ only moves forward and error_ is never cleared, so each text
// needs its own parser. It is a friend of JsonNode and fills the node's fields directly.
// parseString, parseArray and parseObject expect pos_ on the opening character, which their
// callers have already checked, and leave it just after the closing one.
class JsonParser {
public:
    explicit JsonParser(const QString &text) : s_(text) {}

    // Reads exactly one value with optional white space around it. For "1 2" the value 1 is read,
    // the space is skipped, and the leftover "2" makes the whole document fail at offset 2.
    std::optional<JsonNode> parseDocument(QString *error) {
        skipSpace();
        std::optional<JsonNode> value = parseValue(0);
        if (value) {
            skipSpace();
            if (pos_ != s_.size()) {
                fail(QStringLiteral("unexpected text after the value"));
                value.reset();
            }
        }
        // The offset counts UTF-16 units of the decoded text, not bytes of the input. It is where
        // reading stopped, which inside a string can be just past the character that was refused.
        if (!value && error)
            *error = QStringLiteral("%1 at offset %2").arg(error_).arg(pos_);
        return value;
    }

private:
    // Keeps the first message, so the cause found deepest in the nesting is the one reported.
    void fail(const QString &why) {
        if (error_.isEmpty())
            error_ = why;
    }

    // JSON allows just these four characters as white space; QChar::isSpace would also let through
    // others, such as the no-break space.
    void skipSpace() {
        while (pos_ < s_.size()) {
            const QChar c = s_.at(pos_);
            if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\n') &&
                c != QLatin1Char('\r'))
                return;
            ++pos_;
        }
    }

    // Moves pos_ only on a match. What follows the word is not looked at: in "truex" the "true" is
    // consumed, and the "x" is then refused by whoever expects a comma, a bracket or the end.
    bool consumeLiteral(QLatin1String word) {
        if (QStringView(s_).mid(pos_).startsWith(word)) {
            pos_ += word.size();
            return true;
        }
        return false;
    }

    // The first character decides which kind of value is read. Whatever fits no other kind goes to
    // parseNumber, so a stray word such as "abc" is reported as a malformed number.
    std::optional<JsonNode> parseValue(int depth) {
        // The outermost value has depth 0 and each array or object adds one for its contents. The
        // limit bounds the recursion, so long runs of "[" end in an error instead of exhausting
        // the stack.
        if (depth > maxDepth) {
            fail(QStringLiteral("nested too deeply"));
            return std::nullopt;
        }
        if (pos_ >= s_.size()) {
            fail(QStringLiteral("unexpected end"));
            return std::nullopt;
        }
        const QChar c = s_.at(pos_);
        if (c == QLatin1Char('{'))
            return parseObject(depth);
        if (c == QLatin1Char('['))
            return parseArray(depth);
        if (c == QLatin1Char('"')) {
            auto text = parseString();
            if (!text)
                return std::nullopt;
            return JsonNode::makeString(*text);
        }
        if (consumeLiteral(QLatin1String("true")))
            return JsonNode::makeBool(true);
        if (consumeLiteral(QLatin1String("false")))
            return JsonNode::makeBool(false);
        if (consumeLiteral(QLatin1String("null")))
            return JsonNode::makeNull();
        return parseNumber();
    }

    // Checks the JSON number grammar and keeps the matching slice of text unconverted, so "12.50"
    // keeps its last zero and a number of any length is accepted here.
    std::optional<JsonNode> parseNumber() {
        const qsizetype start = pos_;
        auto digits = [&] {
            const qsizetype from = pos_;
            while (pos_ < s_.size() && s_.at(pos_) >= QLatin1Char('0') && s_.at(pos_) <= QLatin1Char('9'))
                ++pos_;
            return pos_ - from;
        };
        if (pos_ < s_.size() && s_.at(pos_) == QLatin1Char('-'))
            ++pos_;
        const qsizetype intStart = pos_;
        const qsizetype intDigits = digits();
        // intStart lies after the minus, so the leading-zero rule looks at the first digit: "0"
        // and "-0" pass, "01" and "-01" do not.
        if (intDigits == 0 || (intDigits > 1 && s_.at(intStart) == QLatin1Char('0'))) {
            fail(QStringLiteral("malformed number"));
            return std::nullopt;
        }
        if (pos_ < s_.size() && s_.at(pos_) == QLatin1Char('.')) {
            ++pos_;
            // A point needs at least one digit after it, so "1." is refused; the exponent below
            // has the same rule and refuses "1e+".
            if (digits() == 0) {
                fail(QStringLiteral("malformed number"));
                return std::nullopt;
            }
        }
        if (pos_ < s_.size() && (s_.at(pos_) == QLatin1Char('e') || s_.at(pos_) == QLatin1Char('E'))) {
            ++pos_;
            if (pos_ < s_.size() && (s_.at(pos_) == QLatin1Char('+') || s_.at(pos_) == QLatin1Char('-')))
                ++pos_;
            if (digits() == 0) {
                fail(QStringLiteral("malformed number"));
                return std::nullopt;
            }
        }
        JsonNode node;
        node.type_ = JsonNode::Type::number;
        node.text_ = s_.mid(start, pos_ - start);
        return node;
    }

    // Reads four hex digits as a value from 0 to 0xFFFF, which fits one UTF-16 unit. pos_ moves
    // past them only on success.
    std::optional<int> hex4() {
        if (pos_ + 4 > s_.size())
            return std::nullopt;
        bool ok = false;
        const int value = QStringView(s_).mid(pos_, 4).toInt(&ok, 16);
        // toInt alone is not strict enough: it also takes texts such as "0x1F" or "+1AB", which
        // are no four hex digits.
        for (qsizetype i = pos_; i < pos_ + 4; ++i) {
            if (!isxdigit(s_.at(i).toLatin1()) || s_.at(i).unicode() > 0x7f)
                return std::nullopt;
        }
        if (!ok)
            return std::nullopt;
        pos_ += 4;
        return value;
    }

    // Returns the content with its escapes resolved. An empty string is a valid result, distinct
    // from the absent value that marks a failure.
    std::optional<QString> parseString() {
        ++pos_; // opening quote
        QString out;
        while (true) {
            if (pos_ >= s_.size()) {
                fail(QStringLiteral("unterminated string"));
                return std::nullopt;
            }
            const QChar c = s_.at(pos_++);
            if (c == QLatin1Char('"'))
                return out;
            // Raw tabs and line breaks are refused too; inside a string they have to be written as
            // escapes.
            if (c.unicode() < 0x20) {
                fail(QStringLiteral("control character in string"));
                return std::nullopt;
            }
            if (c != QLatin1Char('\\')) {
                out.append(c);
                continue;
            }
            if (pos_ >= s_.size()) {
                fail(QStringLiteral("unterminated escape"));
                return std::nullopt;
            }
            const QChar e = s_.at(pos_++);
            switch (e.unicode()) {
            case '"':
            case '\\':
            case '/':
                out.append(e);
                break;
            case 'b':
                out.append(QLatin1Char('\b'));
                break;
            case 'f':
                out.append(QLatin1Char('\f'));
                break;
            case 'n':
                out.append(QLatin1Char('\n'));
                break;
            case 'r':
                out.append(QLatin1Char('\r'));
                break;
            case 't':
                out.append(QLatin1Char('\t'));
                break;
            case 'u': {
                const auto first = hex4();
                if (!first) {
                    fail(QStringLiteral("malformed \\u escape"));
                    return std::nullopt;
                }
                // A second half with no first half before it. Refusing it keeps unpaired
                // surrogates, which have no UTF-8 form, out of parsed strings.
                if (QChar::isLowSurrogate(char16_t(*first))) {
                    fail(QStringLiteral("lone surrogate"));
                    return std::nullopt;
                }
                if (QChar::isHighSurrogate(char16_t(*first))) {
                    if (!consumeLiteral(QLatin1String("\\u"))) {
                        fail(QStringLiteral("lone surrogate"));
                        return std::nullopt;
                    }
                    const auto second = hex4();
                    if (!second || !QChar::isLowSurrogate(char16_t(*second))) {
                        fail(QStringLiteral("lone surrogate"));
                        return std::nullopt;
                    }
                    out.append(QChar(char16_t(*first)));
                    out.append(QChar(char16_t(*second)));
                } else {
                    out.append(QChar(char16_t(*first)));
                }
                break;
            }
            default:
                fail(QStringLiteral("unknown escape"));
                return std::nullopt;
            }
        }
    }

    // The empty array is handled before the loop, so inside the loop a value must follow the
    // opening bracket and each comma. That is why "[1,]" fails: parseValue meets the "]" and finds
    // no value there.
    std::optional<JsonNode> parseArray(int depth) {
        ++pos_;
        JsonNode node = JsonNode::makeArray();
        skipSpace();
        if (pos_ < s_.size() && s_.at(pos_) == QLatin1Char(']')) {
            ++pos_;
            return node;
        }
        while (true) {
            skipSpace();
            auto item = parseValue(depth + 1);
            if (!item)
                return std::nullopt;
            node.items_.append(std::move(*item));
            skipSpace();
            if (pos_ < s_.size() && s_.at(pos_) == QLatin1Char(',')) {
                ++pos_;
                continue;
            }
            if (pos_ < s_.size() && s_.at(pos_) == QLatin1Char(']')) {
                ++pos_;
                return node;
            }
            fail(QStringLiteral("expected , or ]"));
            return std::nullopt;
        }
    }

    // Works like parseArray, with a key and a colon before each value. A key is required after
    // each comma, so {"a":1,} fails with "expected a key".
    std::optional<JsonNode> parseObject(int depth) {
        ++pos_;
        JsonNode node = JsonNode::makeObject();
        skipSpace();
        if (pos_ < s_.size() && s_.at(pos_) == QLatin1Char('}')) {
            ++pos_;
            return node;
        }
        while (true) {
            skipSpace();
            if (pos_ >= s_.size() || s_.at(pos_) != QLatin1Char('"')) {
                fail(QStringLiteral("expected a key"));
                return std::nullopt;
            }
            auto key = parseString();
            if (!key)
                return std::nullopt;
            skipSpace();
            if (pos_ >= s_.size() || s_.at(pos_) != QLatin1Char(':')) {
                fail(QStringLiteral("expected :"));
                return std::nullopt;
            }
            ++pos_;
            skipSpace();
            auto value = parseValue(depth + 1);
            if (!value)
                return std::nullopt;
            // A repeated key is not an error: both members are kept in their written order, and
            // member() later picks the last.
            node.members_.append({*key, std::move(*value)});
            skipSpace();
            if (pos_ < s_.size() && s_.at(pos_) == QLatin1Char(',')) {
                ++pos_;
                continue;
            }
            if (pos_ < s_.size() && s_.at(pos_) == QLatin1Char('}')) {
                ++pos_;
                return node;
            }
            fail(QStringLiteral("expected , or }"));
            return std::nullopt;
        }
    }

    // A reference, not a copy, so the text must outlive the parser.
    const QString &s_;
    // Index of the next unread UTF-16 unit.
    qsizetype pos_ = 0;
    QString error_;
};

JsonNode JsonNode::makeBool(bool value) {
    JsonNode node;
    node.type_ = Type::boolean;
    node.bool_ = value;
    return node;
}

// The value is stored as decimal text, as for parsed numbers. Equality of nodes therefore compares
// the spelling: this node for 1 equals a parsed "1" but not a parsed "1.0".
JsonNode JsonNode::makeInteger(qint64 value) {
    JsonNode node;
    node.type_ = Type::number;
    node.text_ = QString::number(value);
    return node;
}

// Separate from makeInteger because values above the largest qint64 would not survive a signed
// parameter.
JsonNode JsonNode::makeUnsigned(quint64 value) {
    JsonNode node;
    node.type_ = Type::number;
    node.text_ = QString::number(value);
    return node;
}

JsonNode JsonNode::makeString(const QString &value) {
    JsonNode node;
    node.type_ = Type::string;
    node.text_ = value;
    return node;
}

JsonNode JsonNode::makeArray(QList<JsonNode> items) {
    JsonNode node;
    node.type_ = Type::array;
    node.items_ = std::move(items);
    return node;
}

JsonNode JsonNode::makeObject(QList<Member> members) {
    JsonNode node;
    node.type_ = Type::object;
    node.members_ = std::move(members);
    return node;
}

// The spelling counts, not just the value: "1.0" and "1e3" are absent although they are whole.
// Digits beyond the signed range, such as 9223372036854775808, are absent as well.
std::optional<qint64> JsonNode::toInt64() const {
    if (type_ != Type::number || !isIntegerText(text_))
        return std::nullopt;
    bool ok = false;
    const qint64 value = text_.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<quint64> JsonNode::toUInt64() const {
    if (type_ != Type::number || !isIntegerText(text_))
        return std::nullopt;
    // Minus zero is still zero and is accepted; other texts with a minus have no unsigned value.
    if (text_.startsWith(QLatin1Char('-')))
        return text_ == QLatin1String("-0") ? std::optional<quint64>(0) : std::nullopt;
    bool ok = false;
    const quint64 value = text_.toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// Searches from the end so that the last of several equal keys wins. The pointer leads into this
// node's own list, so it must not be used after the node is changed or destroyed.
const JsonNode *JsonNode::member(const QString &key) const {
    for (auto it = members_.crbegin(); it != members_.crend(); ++it) {
        if (it->first == key)
            return &it->second;
    }
    return nullptr;
}

void JsonNode::append(JsonNode item) {
    if (type_ == Type::array)
        items_.append(std::move(item));
}

// Adds without looking for an existing key. Inserting the same key twice leaves two members:
// member() finds the newer one, but serialize writes both.
void JsonNode::insert(const QString &key, JsonNode value) {
    if (type_ == Type::object)
        members_.append({key, std::move(value)});
}

std::optional<JsonNode> JsonNode::parse(const QByteArray &utf8, QString *error) {
    QByteArray bytes = utf8;
    // A leading byte order mark is dropped before decoding and does not count in reported offsets.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    // Must come after the decoded data has been turned into a QString, since the conversion
    // happens only then and sets the error state.
    if (decoder.hasError()) {
        if (error)
            *error = QStringLiteral("invalid UTF-8");
        return std::nullopt;
    }
    return JsonParser(text).parseDocument(error);
}

QByteArray JsonNode::serialize() const {
    QByteArray out;
    serializeInto(out);
    return out;
}

// Appends this node and everything below it to out, so the whole tree grows one buffer instead of
// joining many small ones.
void JsonNode::serializeInto(QByteArray &out) const {
    switch (type_) {
    case Type::null:
        out.append("null");
        break;
    case Type::boolean:
        out.append(bool_ ? "true" : "false");
        break;
    case Type::number:
        // The number goes out as it was spelled, so a parsed "1.50" is written as "1.50" again.
        // Number texts are pure ASCII, so Latin-1 loses nothing.
        out.append(text_.toLatin1());
        break;
    case Type::string:
        appendEscaped(out, text_);
        break;
    case Type::array: {
        out.append('[');
        bool first = true;
        for (const JsonNode &item : items_) {
            if (!first)
                out.append(',');
            first = false;
            item.serializeInto(out);
        }
        out.append(']');
        break;
    }
    case Type::object: {
        out.append('{');
        bool first = true;
        for (const Member &member : members_) {
            if (!first)
                out.append(',');
            first = false;
            // Keys need the same quoting and escaping as string values.
            appendEscaped(out, member.first);
            out.append(':');
            member.second.serializeInto(out);
        }
        out.append('}');
        break;
    }
    }
}
