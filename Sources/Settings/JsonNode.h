#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

// A JSON value that keeps what QJsonDocument loses: the order of object keys as written, and
// numbers as their exact text, so unsigned 64-bit values round-trip. The parser is strict
// (RFC 8259: no comments, no trailing commas, valid UTF-8, bounded nesting).
class JsonNode {
public:
    enum class Type { null, boolean, number, string, array, object };
    using Member = std::pair<QString, JsonNode>;

    JsonNode() = default;

    static JsonNode makeNull() { return {}; }
    static JsonNode makeBool(bool value);
    static JsonNode makeInteger(qint64 value);
    static JsonNode makeUnsigned(quint64 value);
    static JsonNode makeString(const QString &value);
    static JsonNode makeArray(QList<JsonNode> items = {});
    static JsonNode makeObject(QList<Member> members = {});

    Type type() const { return type_; }
    bool isNull() const { return type_ == Type::null; }
    bool isBool() const { return type_ == Type::boolean; }
    bool isNumber() const { return type_ == Type::number; }
    bool isString() const { return type_ == Type::string; }
    bool isArray() const { return type_ == Type::array; }
    bool isObject() const { return type_ == Type::object; }

    bool toBool() const { return bool_; }
    // The text of a string, or the literal text of a number.
    const QString &text() const { return text_; }
    // Whole numbers written without fraction or exponent, in range; else absent.
    std::optional<qint64> toInt64() const;
    std::optional<quint64> toUInt64() const;

    const QList<JsonNode> &items() const { return items_; }
    const QList<Member> &members() const { return members_; }
    // The member under key (the last one when a key repeats), or null when there is none.
    const JsonNode *member(const QString &key) const;

    // Objects and arrays only; others are ignored.
    void append(JsonNode item);
    void insert(const QString &key, JsonNode value);

    static std::optional<JsonNode> parse(const QByteArray &utf8, QString *error = nullptr);
    // Compact UTF-8 text; keys in insertion order; "/" not escaped.
    QByteArray serialize() const;

    friend bool operator==(const JsonNode &, const JsonNode &) = default;

private:
    friend class JsonParser;
    void serializeInto(QByteArray &out) const;

    Type type_ = Type::null;
    bool bool_ = false;
    QString text_;
    QList<JsonNode> items_;
    QList<Member> members_;
};
