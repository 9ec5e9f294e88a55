#pragma once

#include "Settings/SlotID.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class UserDefaults;

// The names people know the folder slots by: a long label for headings and the rename field, a
// short one for running text. The user may rename any slot; sources added later get a default
// label from the program. Lives on the main thread.
class SlotLabels : public QObject {
    Q_OBJECT
public:
    using LabelMap = QMap<QString, QString>;

    // Reads "slotLabels" and "slotDefaultLabels" once.
    explicit SlotLabels(std::shared_ptr<UserDefaults> defaults, QObject *parent = nullptr);

    // The process-wide labels. The application installs them at start-up over its standard
    // defaults domain (the same instance its settings use); when nobody did, the first use opens
    // the standard domain itself.
    static SlotLabels &shared();
    static void installShared(std::unique_ptr<SlotLabels> labels);

    const LabelMap &labels() const { return labels_; }
    const LabelMap &defaultLabels() const { return defaultLabels_; }

    // "0" to "3" for the four fixed ids, else the id's text.
    static QString storageKey(const SlotID &id);
    static std::optional<QString> fixedDefaultLabel(const SlotID &id);
    static std::optional<QString> fixedShortName(const SlotID &id);

    QString label(const SlotID &id) const;
    QString defaultLabel(const SlotID &id) const;
    QString shortLabel(const SlotID &id) const;

    // Trimmed; an empty text or the default label removes the user's label. A visible change is
    // logged as a settings change.
    void setLabel(const std::optional<QString> &text, const SlotID &id);
    void setDefaultLabel(const QString &text, const SlotID &id);
    void resetLabel(const SlotID &id);

    // Where rename lines go; by default the admin lock's settings-change log.
    void setChangeLogger(std::function<void(const QString &)> logger);

signals:
    void labelsChanged();
    void defaultLabelsChanged();

private:
    LabelMap readMap(const QString &key) const;
    void writeLabels();
    void writeDefaultLabels();

    std::shared_ptr<UserDefaults> defaults_;
    LabelMap labels_;
    LabelMap defaultLabels_;
    std::function<void(const QString &)> changeLogger_;
};
