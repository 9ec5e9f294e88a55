#pragma once

#include "UI/Common/Card.h"

class AdminOnly;
class NumberField;
class QCheckBox;
class RemoteStationModel;
struct RemoteStationWindowServices;

// How old a file must be before it is sent, and whether and when sent files are deleted here.
// Locked with the setup; every change is logged once it happened.
class RulesCard : public Card {
    Q_OBJECT
public:
    static inline const QString ageHelp =
        QStringLiteral("Newer files may still be being written; they go with the next send.");
    static inline const QString deleteHelp =
        QStringLiteral("A file is deleted here only after the Backup Station has confirmed its copy.");

    RulesCard(RemoteStationModel &model, const RemoteStationWindowServices &services,
              QWidget *parent = nullptr);

    AdminOnly *lockedContent() const { return adminOnly_; }
    QCheckBox *ageBox() const { return age_; }
    NumberField *minutesField() const { return minutes_; }
    QCheckBox *deleteBox() const { return delete_; }
    NumberField *daysField() const { return days_; }

private:
    void refresh();
    void settingsChanged();

    RemoteStationModel &model_;
    AdminOnly *adminOnly_;
    QCheckBox *age_;
    NumberField *minutes_;
    QCheckBox *delete_;
    NumberField *days_;
    // The values last seen, so that only real changes are logged.
    qint64 olderThan_;
    bool deleteEnabled_;
    qint64 deleteAfter_;
};
