#pragma once
// The split of the legacy single database zek.mdb into the current four files:
// the site database site1.mdb, the profile database profile0.mdb, the transaction
// database trans.mdb (each a copy of zek.mdb without the other files' tables) and
// SiteConfig.mdb (from its prototype, with the default site and the legacy Update
// rows). zek.mdb is only read. Each file is built under a scratch name and takes its
// working name only when complete; site1.mdb, whose presence means "split done",
// takes its name last, and only when every other file that was due is made.

#include <QString>
#include <QStringList>
#include <vector>

// One of the three table-level copies.
struct LegacyMember {
    QString finished;    // the name the finished file is left under
    QStringList drops;   // the tables dropped from the copy, in this order
};

const LegacyMember &Site1Member();
const LegacyMember &Profile0Member();
const LegacyMember &TransMember();

void SplitLegacyDatabase();
// Each true when its file is made (or, for SiteConfig.mdb, was there already);
// a failure is reported and leaves no file under the working name.
bool CreateSite1FromLegacy();
bool CreateProfile0FromLegacy();
bool CreateTransFromLegacy();
bool CreateSiteConfigFromLegacy();
// Deletes the scratch files an interrupted split left behind.
void ClearSplitLeftovers();
