#pragma once
// The Update list: one row per pending change and per site whose unit is to
// receive it ("Table", "Key Field", "Action", "Site Number" of the Update
// table of siteconfig.mdb). Plain module: which sites a change concerns, the
// tidying of list texts before a store, and the one place where the one-shot
// Transmit flags and the notes of what each site's unit holds are read and
// written.

#include "config/editor/ConfigTables.h"
#include "config/transfer/ConfigRecordHooks.h"
#include "platform/db/Database.h"
#include "state/SitesTable.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>
#include <vector>

namespace config {

inline const QString kActionAdd = QStringLiteral("Add");
inline const QString kActionDelete = QStringLiteral("Delete");

// A Sites row's profile names the profile: both trimmed and upper-cased, or
// the two names are one file of the folder (a link).
bool UsesProfile(const QString &rowProfile, const QString &profile);
// A Sites row's profile names the very file `profile` names: names that
// differ only by case are one file only where the folder says so (a case
// twin is a file of its own, as the Sites window counts it when it carries a
// site's notes); a link under another name is the same file.
bool NamesProfileFile(const QString &rowProfile, const QString &profile);
// The trimmed site numbers of the rows that use the profile, in table order.
QStringList ProfileSiteNumbers(const std::vector<SiteRow> &sites, const QString &profile);
// The sites a change of a table kind goes to: for a profile table every site
// of the current profile (the Sites table read once), else the current site.
// Database errors leave as db::Error.
QStringList ChangeSites(int kind);

// The file of a table kind: the current site's or its profile's.
QString TableFilePath(int kind);

// siteconfig.mdb attached to a connection of a table's file under this name,
// so that a record and its Update rows change in one transaction.
inline const QString kSiteConfigAlias = QStringLiteral("cfg");
void AttachSiteConfig(db::Database &d);
// Appends one Update row per site to the attached siteconfig.mdb, in the
// sites' order. Database errors leave as db::Error.
void AppendUpdateRows(db::Database &d, const QString &word, const QString &key, const QString &action,
                      const QStringList &sites);

// ---- The ledger: what each unit holds of the one-shot values.
//
// The rule. A Transmit flag gates one field of one record (a gated value).
// For a site table its file has one unit; for a profile table every site
// whose row names the profile file has one. The table "Transmitted Values" of
// the profile file notes, per record, flag and site, the value (as it goes on
// the wire) that the site's unit is known to hold; a note without a value (a
// note of the earlier layout) stands for the value the record holds.
//  - A clear flag: every unit of the file is known to hold the record's value
//    (a value changed without its flag is no news to them), and no note is
//    needed.
//  - A set flag: a unit is known to hold what its note says, and nothing
//    without a note.
//  - A send gives a unit the gated value exactly when the flag is set and the
//    unit is not known to hold the record's value; else "-".
// Every event that changes what a unit holds, or which units a file serves,
// keeps the rule here, and only here:
//  - a value the unit acknowledged (each transmit command, both frames of a
//    pair, jobs, Transmit Updates): the unit holds it (ClearSentFlags); once
//    every unit of the file is known to hold the record's value the flag
//    clears and its notes go;
//  - the unit holds no such record (a Delete it acknowledged, F9's "does not
//    exist", a table download that ended normally without it): its notes of
//    the record go, and a clear flag is set again with every other unit noted
//    as holding the record's value (ForgetUnitHoldsRecord,
//    UnitHoldsOnlyRecords);
//  - the unit reported its values (F9, each record of a table download): the
//    record stores them and the unit holds them (KeepValuesHad,
//    NoteUnitHolds): under a set flag they are news to every other unit, as
//    the operator's would be, under a clear one to none;
//  - a site new to a profile (Add New Site, a move, either layout on either
//    side): it brings its notes along (CarrySiteNotes) or nothing
//    (JoinProfile); a clear flag over a value it is not known to hold is set
//    again, every other unit noted as holding the record's value;
//  - a site leaving a profile (Delete Site, a move): its notes go from it;
//  - the operator's save, add, delete and the Transmit menus: a value stored
//    under a ticked flag is news to every unit, each still known to hold
//    what it held (a flag ticked anew over a new value notes every unit as
//    holding the earlier one, as the clear flag said); a flag ticked anew
//    over the same value, the menus and a new or deleted record forget every
//    note of it. A value changed under a clear flag is news to none. The
//    record and its notes commit together (SettleAfterSave);
//  - a file of the earlier layout (no notes table) is taken into the rule at
//    its first note: the table is made empty first (KeepNotes), which changes
//    nothing of what the rule says.
// Where the rule needs which sites a profile serves, or the current site's
// row, it reads them in the statement or transaction that writes the note
// (or, on a connection the caller holds, while that holds the profile for
// writing: a move, an add or a delete of a site takes the profile files
// before the site list). A note of the
// current site is written only where its row names the file: after another
// seat moved the site, in the file its row names now (as the move would
// have carried it); after the row went, nowhere. A note that cannot be
// written because the site list is held waits, in this program, for the list
// (FlushPendingNotes): it is written before any later read of the notes, and
// nothing is sent while it cannot be. One whose own file is held stops the
// run, the operator told that the record's values may go once more.
inline const QString kTransmittedValues = kTransmittedValuesTable;
inline const QString kTransmittedValue = QStringLiteral("Transmitted Value");

// Those of `values` (set flags of the record whose key is `key`, each with
// the text its value goes as) that the current site's unit has had: a note
// of this site holds that text. Empty for a site table. Asked for every
// record of a profile table with Transmit flags (no values: none set), since
// a "-" says the unit holds the value: a site that another seat moved off
// the profile (its notes went with it) or deleted leaves as
// SiteLeftTheProfile. Database errors leave as db::Error.
QStringList FlagsHadHere(int kind, const QString &key, const OneShotValues &values);

// The current site's row no longer names the profile the send works on: it
// names `profile` now, or is gone from the site list (no profile).
struct SiteLeftTheProfile : std::exception {
    std::optional<QString> profile;
    explicit SiteLeftTheProfile(std::optional<QString> now) : profile(std::move(now)) {}
    const char *what() const noexcept override { return "the site no longer uses the profile"; }
};

// The current site's unit took (or had) these values of the record whose key
// is `key` (the one System Configuration row whatever its key). A site
// table's flags are set to False at once. A profile table's flag is set to
// False, and its notes go, once every site now on the profile has had its
// value; until then the current site's note holds the value. Flags go in one
// bound UPDATE of those columns alone through a connection of its own (the
// LedgerRun's while one lasts), in one short transaction.
// Database errors leave as db::Error (3078 for a shared profile whose file
// lacks the table).
//
// Another seat may give the current site another profile while a send is
// under way: a profile table's values the unit took after that are noted
// where the site's notes now are, in the profile its row names, as a move
// carries a note (a file whose notes keep no values notes only the value its
// record holds, and forgets this site's note of any other), in a commit of
// their own; then SiteLeftTheProfile leaves, and nothing is noted in the
// profile the send began on. A row that is gone notes nothing.
void ClearSentFlags(int kind, const QString &key, const OneShotValues &values);

// The same on a connection of the table's file that the caller holds (a
// table download notes what the unit reported in the transaction that
// stores it).
void NoteUnitHolds(db::Database &d, int kind, const QString &key, const OneShotValues &values);

// The current site's unit holds no record whose key is `key`: what it was
// noted as holding of it goes (a profile table: this site's notes; a site
// table: its flags are set), so that the record's values go with the next
// send. In one short transaction of the table's file, which reads the
// site's row (a site moved meanwhile: done where its row names, then
// SiteLeftTheProfile); a held site list: it waits as a note of a take does.
// Database errors leave as db::Error.
void ForgetUnitHoldsRecord(int kind, const QString &key);

// The unit of the current site holds, of the table of a kind, the records
// whose keys are `keys` and no other (a table download that ended normally):
// every other record of the table is one it holds nothing of, as
// ForgetUnitHoldsRecord, on the download's connection of the table's file, in
// its transaction. Database errors leave as db::Error.
void UnitHoldsOnlyRecords(db::Database &d, int kind, const QStringList &keys);

// Site `number` is new to the profile file on `d` (main, in the caller's
// transaction; Add New Site): it is known to hold nothing there, and the
// other sites of the profile are `others`. Its notes there go; a clear flag
// is set again with the others noted as holding the record's value. Database
// errors leave as db::Error.
void JoinProfile(db::Database &d, const QString &number, const QStringList &others);

// A profile file keeps notes: one of the earlier layout (without the table)
// gets the table, empty, in a commit of its own (no note is no news). The
// first on a connection inside the caller's transaction, the second on a
// file of its own. Database errors leave as db::Error.
void KeepNotes(db::Database &d);
void KeepNotes(const QString &path);

// The notes that waited for the site list (a take acknowledged while another
// program held siteconfig.mdb) are written now, each where its site's row
// names, as ClearSentFlags writes one. Database errors leave as db::Error
// (3218 while the list is still held), the notes not written still waiting.
// Every read of the notes runs it first; an editor that closes runs it too.
void FlushPendingNotes();
bool NotesPending();
// A program that ends loses the notes still waiting.
void DropPendingNotes();

// Forgets which sites have had the values of these flags (all the table's
// when empty) of the record whose key is `key` (every record when empty), on
// a connection of the profile file: the values go to every site again. Does
// nothing for a table without flags and for a file without the table.
void ForgetTransmittedValues(db::Database &d, int kind, const QString &key, const QStringList &flags = {});

// The record whose key is `key` no longer holds these values: the notes
// that hold no value of their own (their sites had these) take them, so that
// they still tell what their sites had. In a file whose notes keep no values
// (the layout before) those notes go: their sites are to get the new value.
// Does nothing for a site table and for a file without the table.
void KeepValuesHad(db::Database &d, int kind, const QString &key, const OneShotValues &earlier);

// A site moves from one profile file to another: what its unit holds goes
// with it, so that the notes of a unit are always in the profile it is on.
// On a connection with the two files attached under `fromAlias` and
// `toAlias` (empty for a file that keeps no notes), in the caller's
// transaction: the site's notes in the new profile (left from an earlier
// stay) go, its notes in the old one move there, each with the value it
// stands for (a note without one takes the old record's value; one the new
// file cannot hold goes unless the new record holds that very value).
// Database errors leave as db::Error.
void CarrySiteNotes(db::Database &d, const QString &number, const QString &fromAlias, const QString &toAlias);

// A save of a profile record: its one-shot flags and values as the file
// holds them before the store (per flag whether it is set and the text its
// value goes as), and what the store changed of them afterwards.
struct OneShotState {
    bool set = false;
    QString text;
};
using RecordOneShots = QMap<QString, OneShotState>;
// Empty for a table without flags, a site table and a record not stored yet.
// Database errors leave as db::Error.
RecordOneShots ReadRecordOneShots(int kind, const QString &key);
RecordOneShots ReadRecordOneShots(db::Database &d, int kind, const QString &key);
// After the store: a flag set or cleared makes a new one-shot value that
// every site of the profile is to get again; a value changed under a flag
// that stays as it was is no news to a site that had it before. A flag set
// over a changed value notes every site of the profile as holding the value
// the record held (the clear flag said so), which it keeps until it takes the
// new one. Database errors leave as db::Error.
void SettleAfterSave(int kind, const QString &key, const RecordOneShots &before);
// The same on the record's file `d`, inside the caller's transaction (one
// that stored the record too).
void SettleAfterSave(db::Database &d, int kind, const QString &key, const RecordOneShots &before);

// Sets or clears every Transmit flag of the table on a connection of its
// file: every site is to get every value again (or none). Does nothing for a
// table without flags.
void SetTableFlags(db::Database &d, int kind, bool value);
// One "Add" row per record of the table and per site, in the table's order,
// then the sites' order, on a connection with siteconfig.mdb attached. A
// profile table's keys go without their blanks.
void AppendTableUpdateRows(db::Database &d, int kind, const QStringList &sites);

// A run of sends (a whole table, every table, the Update list) notes what
// the unit took on connections it keeps, one per file: each acknowledgement
// costs one statement, which reads the profile's sites as it writes (another
// seat may move a site onto the profile during the run). Outside a run every
// note opens its file anew.
class LedgerRun
{
public:
    LedgerRun();
    ~LedgerRun();
    LedgerRun(const LedgerRun &) = delete;
    LedgerRun &operator=(const LedgerRun &) = delete;
};

// A list text cut at its first "-" (trimmed first); a text without "-" as it is.
QString CutAtDash(const QString &text);
// A text that reads as a number written with at least `width` digits; an
// empty or other text as it is.
QString FormatDigits(const QString &text, int width);

} // namespace config
