#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// A folder where the receive helper keeps the files that Remote Stations' sends replaced (another file
// of the same name arrived), and how much they take: they fill the destination disk like backups do,
// and nothing removes them but a person.
struct KeptFiles {
    QString folder;
    qint64 bytes = 0;

    // "Files that sends replaced: <size>, kept in <folder>", followed by " and <n> more folder(s)" when
    // there are several (the largest is named); nothing without any.
    static std::optional<QString> summaryText(const QList<KeptFiles> &kept);

    friend bool operator==(const KeptFiles &, const KeptFiles &) = default;
};
