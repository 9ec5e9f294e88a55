/*
 * Places each file in the first transfer where none of its folders, nor the file itself, has
 * already been spelled differently. Each transfer has a map from folded path to the spelling it
 * uses, and a file's steps are checked against that map before they are added to it.
 */
#include "RemoteStation/SendRounds.h"

#include "Copy/ArchiveNameList.h"

#include <QByteArray>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Every folder on a file's way and the file itself, as (folded path, path as given).
std::vector<std::pair<std::string, std::string>> stepsOf(const QString &rel) {
    std::vector<std::pair<std::string, std::string>> steps;
    std::string folded;
    std::string given;
    // Paths accumulate, so "V/b.jpg" yields a step for "V" and one for "V/b.jpg".
    for (const QByteArray &name : rel.toUtf8().split('/')) {
        const std::string component = name.toStdString();
        if (!given.empty()) {
            folded += '/';
            given += '/';
        }
        folded += ArchiveNames::foldKey(component);
        given += component;
        steps.emplace_back(folded, given);
    }
    return steps;
}

} // namespace

QList<QList<LocalSendFile>> SendRounds::apart(const QList<LocalSendFile> &files) {
    QList<QList<LocalSendFile>> rounds;
    // Per transfer, the spelling each folded path has in it.
    std::vector<std::unordered_map<std::string, std::string>> spellings;
    for (const LocalSendFile &file : files) {
        const std::vector<std::pair<std::string, std::string>> steps = stepsOf(file.rel);
        std::size_t round = 0;
        for (; round < spellings.size(); ++round) {
            bool fits = true;
            for (const auto &[folded, given] : steps) {
                const auto it = spellings[round].find(folded);
                // A path not seen yet, or seen in the same spelling, fits; files sharing a folder
                // stay together.
                if (it != spellings[round].end() && it->second != given) {
                    fits = false;
                    break;
                }
            }
            if (fits)
                break;
        }
        // No transfer fitted. Both lists grow together, so one index serves both.
        if (round == spellings.size()) {
            spellings.emplace_back();
            rounds.append(QList<LocalSendFile>());
        }
        // Paths already present keep their entry, which the check above found identical.
        for (const auto &[folded, given] : steps)
            spellings[round].emplace(folded, given);
        rounds[qsizetype(round)].append(file);
    }
    return rounds;
}
