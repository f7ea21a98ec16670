#pragma once
// Program-wide variables of zekadmin. They live for the whole run, start as
// 0, false or empty, and are given their working values by the start-up.
// Every window reads and writes them directly, as the rest of the program expects.

#include "platform/db/Recordset.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

// ---- Current site: changed together through SetCurrentSite.
inline QString CurrentSite;          // description, or "Not Selected"
inline QString SiteDescription;
inline QString SiteNumber;           // trimmed, not padded
inline QString SiteDbName;           // "Site<SiteNumber>.mdb"
inline QString ProfileDbName;        // as stored in the Sites row
inline QString ConnectionType;       // "Direct", "Modem" or "Not Connected"
inline int16_t CommPortNumber = 0;   // 1..4; 0 or less: none
inline bool NoConnection = false;
inline QString FirmwareVersion;      // two digits in tenths; empty: not asked yet
// The Sites row the current site was read from (SiteRow::row); 0: none. Two
// rows may share a description, so the site's own row is found by this.
inline db::Bookmark CurrentSiteRow = 0;

// ---- Logon modes.
inline bool LogonSetMode = false;
inline bool LogonDeleteMode = false;
inline bool LogonPending = false;

// ---- Link.
inline int16_t AckTimeout = 0;       // seconds a sent frame waits for its answer
inline QString CommLogPath;
inline QString ReceivedFrame;
inline QString ReceivedPayload;
inline int16_t ReceivedAddress = 0;
inline int16_t ReceivedType = 0;
inline QString OutgoingPayload;
inline std::array<QString, 101> RecordFields; // slots 1..100 are used
inline int16_t TokenMode = 0;        // 0 get and return, 1 keep after this frame, 2 already held
inline bool UnitSending = false;
inline bool ModemLinkUp = false;
inline bool TransmitAllActive = false;
inline int16_t LongReceiveTimeout = 0;
// Outcome of the last System Configuration sent (both frames acknowledged).
inline bool SConfigSendResult = false;

// ---- Unattended jobs.
inline bool JobMode = false;
inline bool JobRunning = false;
// A job is running: messages go to jobs.log instead of a box.
inline bool Unattended() { return JobMode || JobRunning; }
// ---- Transaction export: set when the date-range dialog closes without a written file.
inline bool ExportCancelled = false;
inline int16_t DialBusy = 0;

// ---- Configuration tables and downloads.
inline int16_t DownloadAllTables = 0;
inline int16_t DownloadTableKind = 0;
inline int32_t VClassCount = 0;
inline int32_t CardCount = 0;
inline int32_t VehicleCount = 0;
inline int32_t DriverCount = 0;
inline int32_t DepartmentCount = 0;
inline int32_t FueltypeCount = 0;
inline int32_t FuelPosCount = 0;
inline QString ConfigSiteNumber;
inline QString ConfigUnitNumber;

// ---- Transactions.
// The transaction editor's dynaset over Transactions, shared with its find dialog;
// empty while the editor is closed.
inline std::shared_ptr<db::Recordset> TransactionRecordset;
// The find dialog's last search, as (field, value) pairs compared as text;
// empty: none. Find Next of the editor continues it.
inline db::Criteria FindCriteria;
inline int32_t ArchiveCutoff = 0;    // yyyymmdd: the last day of transactions to archive
// The last reading of the totalizer history to archive: the cut-off day at 00:00.
inline QDateTime TotalizerCutoff;
// "Import": the transaction viewer shows archive.mdb; anything else: Trans.mdb.
inline QString TransViewerMode;

inline const QString kNotSelected = QStringLiteral("Not Selected");

// One site row as the current-site variables take it.
struct SiteSelection {
    QString description;     // trimmed
    QString number;          // trimmed
    QString profile;         // as stored
    QString connectionType;  // trimmed
    int16_t commPort = 0;
    db::Bookmark row = 0;    // the Sites row it was read from; 0: none
};

// Makes the site current: every current-site variable changes at once.
// clearFirmware: the next transfer asks the new unit for its version.
void SetCurrentSite(const SiteSelection &site, bool clearFirmware);
// The current site as SetCurrentSite took it (its row among them).
SiteSelection CurrentSiteSelection();

// Back to the start values of every variable above (tests, and a fresh start).
void ResetSharedState();
