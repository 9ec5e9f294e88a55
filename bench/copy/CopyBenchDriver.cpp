// Runs the copy engine once on one source folder, for the benchmark script and for trying rules by hand.
//
//   kestrune-copy-bench --source DIR --destination DIR [--folder-name NAME] [--min-age-minutes M]
//                       [--delete-after-days D] [--dry-run] [--now SECONDS_SINCE_1970]
//
// Prints the summary line; a dry run first prints one "verdict<TAB>size<TAB>path" line per file.

#include "Copy/CancelFlag.h"
#include "Copy/CopyEngine.h"
#include "Copy/DryRunCollector.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>

#include <cstdio>

namespace {
// Returns 2 so that main can end with "return usage()"; a bad command line then differs from a
// failed run, which exits with 1.
int usage() {
    std::fprintf(stderr, "usage: kestrune-copy-bench --source DIR --destination DIR [--folder-name NAME] "
                         "[--min-age-minutes M] [--delete-after-days D] [--dry-run] [--now SECONDS]\n");
    return 2;
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    CopyJob job;
    job.name = QStringLiteral("bench");
    CopyRules rules;
    // Default clock for the age rules; --now replaces it, so that repeated runs can judge ages
    // against the same moment.
    rules.now = QDateTime::currentDateTimeUtc();
    bool dryRun = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString &arg = args[i];
        // Takes the word after the option and moves i onto it, so the loop's own ++i then lands on
        // the next option: with --source at 1 and its folder at 2, i becomes 2 and the loop goes
        // on at 3. Empty when the option is the last word.
        auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        // Only the number conversions write to this, so text options leave it true.
        bool ok = true;
        // Handled before value() is called, because this flag has no value and would otherwise
        // swallow the next option.
        if (arg == QLatin1String("--dry-run")) {
            dryRun = true;
            continue;
        }
        const std::optional<QString> v = value();
        if (!v)
            return usage();
        if (arg == QLatin1String("--source"))
            job.source = *v;
        else if (arg == QLatin1String("--destination"))
            job.destinationRoot = *v;
        else if (arg == QLatin1String("--folder-name"))
            job.folderName = *v;
        else if (arg == QLatin1String("--min-age-minutes"))
            rules.minAgeMinutes = v->toDouble(&ok);
        else if (arg == QLatin1String("--delete-after-days"))
            rules.deleteAfterDays = v->toInt(&ok);
        else if (arg == QLatin1String("--now"))
            rules.now = QDateTime::fromMSecsSinceEpoch(qint64(v->toDouble(&ok) * 1000.0), Qt::UTC);
        else
            return usage();
        if (!ok)
            return usage();
    }
    if (job.source.isEmpty() || job.destinationRoot.isEmpty())
        return usage();

    CancelFlag cancel;
    DryRunCollector collector;
    // The collector pointer is all that tells the engine of a dry run; with nullptr it gets the
    // same job and rules for a real one.
    const CopySummary summary = CopyEngine::run(
        job, rules, cancel, [](const TransferProgress &) {}, dryRun ? &collector : nullptr);
    QTextStream out(stdout);
    if (dryRun) {
        for (const DryRunEntry &entry : collector.entries())
            out << DryRunVerdicts::rawValue(entry.verdict) << '\t' << entry.size << '\t' << entry.rel << '\n';
    }
    out << summary.text() << '\n';
    return summary.failure ? 1 : 0;
}
