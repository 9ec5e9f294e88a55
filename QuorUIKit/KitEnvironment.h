#pragma once

#include <QVariant>
#include <QWidget>

#include <optional>

// Looks that a widget hands down to the kit widgets inside it: a value stored under a key on any
// widget applies to that widget and everything inside it, unless a nearer widget stores its own.
// Kit widgets read it again each time they are shown and whenever it is set on themselves.
namespace KitEnvironment {

template <typename T> void set(QWidget *widget, const char *key, const T &value) {
    widget->setProperty(key, QVariant::fromValue(value));
}

// The value stored on the widget itself or its nearest ancestor that has one.
template <typename T> std::optional<T> find(const QWidget *widget, const char *key) {
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(key);
        if (value.isValid() && value.canConvert<T>())
            return value.value<T>();
    }
    return std::nullopt;
}

} // namespace KitEnvironment
