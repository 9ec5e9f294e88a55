/*
 * Keeps the prepared SQL for two tables: claims, with one row per folder, name and claim, and
 * folders, with running counts per folder. The counts are changed by statements of their own, so
 * adding or deleting a claim does not move them.
 */
#pragma once

#include "ReceiveTool/SqliteStatement.h"
#include "ReceiveTool/WritersRecord.h"

// The statements of the record, prepared once a database is open.
struct WritersRecord::Statements {
    // On a conflict upsert leaves the stored "folded" value as it was. grow binds ?2 to both
    // counters and returns the new totals: a row at 10 and 3 grown by 2 gives 12 and 5. looked
    // then sets the claims count outright and puts added back to 0.
    explicit Statements(sqlite3 *db)
        : find(db, "SELECT station, size FROM claims WHERE folder = ?1 AND name = ?2 AND claim = ?3"),
          mentions(db, "SELECT 1 FROM claims WHERE folder = ?1 AND name = ?2 LIMIT 1"),
          upsert(db,
                 "INSERT INTO claims (folder, name, claim, station, size, claimedAt, awayCount, awaySince, "
                 "folded) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT (folder, name, claim) DO "
                 "UPDATE SET station = excluded.station, size = excluded.size, claimedAt = "
                 "excluded.claimedAt, awayCount = excluded.awayCount, awaySince = excluded.awaySince"),
          grow(db, "INSERT INTO folders (folder, claims, added) VALUES (?1, ?2, ?2) ON CONFLICT (folder) DO "
                   "UPDATE SET claims = claims + excluded.claims, added = added + excluded.added RETURNING "
                   "claims, added"),
          inFolder(db, "SELECT name, claim, size, awayCount, awaySince FROM claims WHERE folder = ?1"),
          away(db, "UPDATE claims SET awayCount = ?4, awaySince = ?5 WHERE folder = ?1 AND name = ?2 AND "
                   "claim = ?3"),
          forget(db, "DELETE FROM claims WHERE folder = ?1 AND name = ?2 AND claim = ?3"),
          looked(db, "UPDATE folders SET claims = ?2, added = 0 WHERE folder = ?1") {}

    // One statement that failed to prepare makes the whole set unusable. A new statement must be
    // added here and in forEach.
    bool valid() const {
        return find.valid() && mentions.valid() && upsert.valid() && grow.valid() && inFolder.valid() &&
               away.valid() && forget.valid() && looked.valid();
    }
    template <typename F> void forEach(F &&f) const {
        for (const SqliteStatement *statement :
             {&find, &mentions, &upsert, &grow, &inFolder, &away, &forget, &looked})
            f(*statement);
    }

    SqliteStatement find, mentions, upsert, grow, inFolder, away, forget, looked;
};
