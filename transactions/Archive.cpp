#include "transactions/Archive.h"

#include "download/TransactionRecord.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "scheduler/JobTargets.h"
#include "sites/RepairDatabase.h"
#include "state/SharedState.h"
#include "state/SitesTable.h"
#include "templates/Templates.h"
#include "transactions/NumericDateTime.h"

#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <vector>

namespace transactions {

namespace {

const QString &kTrans = files::kTransDb;
const QString &kBackup = files::kArchiveBackup;
// Scratch names of files being made; never a working file, so a leftover goes.
const QString &kArchiveScratch = files::kArchiveScratch;
const QString &kBackupScratch = files::kArchiveBackupScratch;
const QString kTransactions = QStringLiteral("Transactions");
const QString kTotalizer = QStringLiteral("Totalizer");
const QString kArchiveTitle = QStringLiteral("Archive Transactions");
const QString kImportTitle = QStringLiteral("Import Transactions");

ArchiveFaultHook &faultHook()
{
    static ArchiveFaultHook hook;
    return hook;
}

void reach(const QString &point)
{
    if (faultHook())
        faultHook()(point);
}

QString path(const QString &name) { return files::programPath(name); }

// A box shows the normal pointer while the work's hourglass is on.
ui::Answer box(const QString &text, ui::Buttons buttons, ui::Icon icon, const QString &title)
{
    const bool busy = ui::BusyCursor::active();
    if (busy)
        ui::setBusyCursor(false);
    const ui::Answer answer = ui::msgBox(text, buttons, icon, title);
    if (busy)
        ui::setBusyCursor(true);
    return answer;
}

void inform(const QString &text, const QString &title)
{
    box(text, ui::Buttons::OK, ui::Icon::Information, title);
}

// Unattended runs ask nothing and go on.
bool confirm(const QString &text, const QString &title)
{
    if (Unattended())
        return true;
    return box(text, ui::Buttons::YesNo, ui::Icon::Information, title) == ui::Answer::Yes;
}

ArchiveResult fail(const QString &step, const QString &error, const QString &title)
{
    box(QStringLiteral("Error %1 - %2 - Function Cancelled").arg(step, error), ui::Buttons::OK, ui::Icon::Critical,
        title);
    return ArchiveResult::Failed;
}

// Opens the file for writing once, so that a change a kill left unfinished is
// rolled back before the file is copied or read.
void settle(const QString &name)
{
    db::Database::open(path(name)).close();
}

void removeScratch(const QString &name)
{
    for (const QString &file : {path(name), path(name + QStringLiteral("-journal"))})
        if (files::exists(file))
            files::deleteFile(file);
}

void syncOrFail(const QString &file)
{
    if (!files::syncFile(file))
        throw vb::Error(75, QStringLiteral("Path/File access error"));
}

// archive.mdb, when missing: empty tables with Trans.mdb's definitions, made
// under a scratch name and named when complete.
void createArchive()
{
    if (files::exists(path(templates::kArchive)))
        return;
    removeScratch(kArchiveScratch);
    const QString scratch = path(kArchiveScratch);
    {
        const std::vector<db::TableDef> defs =
            db::Database::open(path(kTrans), db::Database::OpenMode::ReadOnly).tableDefs();
        db::Database archive = db::Database::create(scratch);
        archive.beginTrans();
        for (const db::TableDef &def : defs)
            archive.createTable(def);
        archive.commitTrans();
    }
    syncOrFail(scratch);
    reach(QStringLiteral("archive written"));
    files::renameFile(scratch, path(templates::kArchive));
    reach(QStringLiteral("archive named"));
}

// atrans.mdb: a consistent copy of Trans.mdb, renamed over the previous one.
void backupTrans()
{
    removeScratch(kBackupScratch);
    const QString scratch = path(kBackupScratch);
    db::compactDatabase(path(kTrans), scratch);
    syncOrFail(scratch);
    reach(QStringLiteral("backup written"));
    // Another user's backup keeps its owner: its contents are replaced.
    if (const files::ReplaceResult r = db::replaceDatabase(path(kBackup), scratch, QString(), {}); !r.ok())
        throw vb::Error(75, r.error);
    reach(QStringLiteral("backup named"));
}

qint64 countRows(const QString &file, const QString &table, const QString &condition, const QVariantList &params)
{
    db::Database d = db::Database::open(path(file), db::Database::OpenMode::ReadOnly);
    return d
        .queryValue(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(db::quoteIdentifier(table), condition),
                    params)
        .toLongLong();
}

// The common steps of both archive runs: the archive and the backup, the
// count, the question, the move and the compaction.
ArchiveResult archive(const QString &table, const QString &condition, const QVariant &cutoff,
                      const QString &noneText, const QString &moveStep)
{
    ui::BusyCursor busy;
    QString step = QStringLiteral("Opening ") + kTrans;
    qint64 count = 0;
    try {
        settle(kTrans);
        step = QStringLiteral("Creating ") + templates::kArchive;
        createArchive();
        step = QStringLiteral("Opening ") + templates::kArchive;
        settle(templates::kArchive);
        step = QStringLiteral("Copying ") + kTrans + QStringLiteral(" To ") + kBackup;
        backupTrans();
        if (table == kTransactions) {
            step = QStringLiteral("Updating Numeric Date");
            FillNumericDateTime();
        }
        step = QStringLiteral("Reading ") + kTrans;
        count = countRows(kTrans, table, condition, {cutoff});
    } catch (const std::exception &e) {
        return fail(step, ExceptionText(e), kArchiveTitle);
    }
    if (count == 0) {
        inform(noneText, kArchiveTitle);
        return ArchiveResult::Nothing;
    }
    if (!confirm(vb::Str(double(count)) + QStringLiteral(" Records Will Be Archived Do You Want To Continue?"),
                 kArchiveTitle))
        return ArchiveResult::Nothing;
    try {
        MoveRows(path(kTrans), path(templates::kArchive), table, condition, {cutoff});
    } catch (const std::exception &e) {
        return fail(moveStep, ExceptionText(e), kArchiveTitle);
    }
    const RepairResult compacted = RepairAndCompactFiles({{kTrans, templates::kTransProto}});
    if (!compacted.ok)
        return fail(QStringLiteral("Compacting ") + compacted.failedFile, compacted.error, kArchiveTitle);
    return ArchiveResult::Moved;
}

// The Date texts of the transactions with the lowest and highest Numeric Date;
// none when the table is empty.
std::optional<std::pair<QString, QString>> dateRange(const QString &file)
{
    db::Database d = db::Database::open(path(file));
    auto dateAt = [&](const char *direction) -> std::optional<QString> {
        std::optional<QString> date;
        d.readForward(QStringLiteral("SELECT \"Date\" FROM \"Transactions\" ORDER BY \"Numeric Date\" %1, rowid %1 "
                                     "LIMIT 1")
                          .arg(QLatin1String(direction)),
                      {}, [&](const QVariantList &row) {
                          date = vb::Trim(row.value(0).toString());
                          return false;
                      });
        return date;
    };
    const std::optional<QString> first = dateAt("ASC");
    if (!first)
        return std::nullopt;
    return std::make_pair(*first, dateAt("DESC").value_or(QString()));
}

} // namespace

void SetArchiveFaultHook(ArchiveFaultHook hook)
{
    faultHook() = std::move(hook);
}

namespace {

// The fields of the table's primary key; none when it has none.
QStringList primaryKeyFields(const db::TableDef &def)
{
    QStringList fields;
    for (const db::IndexDef &index : def.indexes)
        if (index.primary)
            for (const db::IndexField &f : index.fields)
                fields << f.name;
    return fields;
}

// Whether the error is a field rule's refusal of a row's value, not a failure
// of the file or the statement.
bool refusedByFieldRules(const db::Error &e)
{
    return db::isContentError(e.number()) || e.number() == db::ErrDuplicateKey;
}

// Whether a unique index of the table keeps two rows from sharing these fields.
bool uniqueOn(const db::TableDef &def, const QStringList &fields)
{
    for (const db::IndexDef &index : def.indexes) {
        if (!index.unique && !index.primary)
            continue;
        bool within = !index.fields.empty();
        for (const db::IndexField &f : index.fields)
            within = within && fields.contains(f.name, Qt::CaseInsensitive);
        if (within)
            return true;
    }
    return false;
}

} // namespace

qint64 MoveRows(const QString &fromPath, const QString &toPath, const QString &table, const QString &condition,
                const QVariantList &params, qint64 *kept)
{
    // The source's layout, read first: an older file may lack the key.
    const db::TableDef sourceDef = db::Database::open(fromPath, db::Database::OpenMode::ReadOnly).tableDef(table);

    // The target is the main file, so that its own layout decides what
    // counts as a row it holds already.
    const QString sourceSchema = QStringLiteral("source");
    db::Database d = db::Database::open(toPath);
    d.attach(fromPath, sourceSchema);
    const QString source = db::quoteIdentifier(sourceSchema) + QLatin1Char('.') + db::quoteIdentifier(table);
    const QString target = QStringLiteral("\"main\".") + db::quoteIdentifier(table);

    qint64 counted = 0;
    // Both files' write locks from the start: a lock asked for half way would
    // be refused at once while another program writes, where one asked for
    // first is waited for.
    d.beginTrans();
    try {
        // A row whose key (the target's; an older target without one: the
        // source's) the target holds already is not appended again, nor is a
        // second source row of one key; every row counted leaves the source,
        // unless `kept` asks for the refused ones to stay.
        const QStringList targetKey = primaryKeyFields(d.tableDef(table));
        QStringList key = targetKey;
        if (key.isEmpty())
            key = primaryKeyFields(sourceDef);
        QString appendCondition = QStringLiteral("(%1)").arg(condition);
        QVariantList appendParams = params;
        if (kept)
            for (const QString &f : targetKey)
                appendCondition += QStringLiteral(" AND %1.%2 IS NOT NULL").arg(source, db::quoteIdentifier(f));
        if (!key.isEmpty()) {
            QStringList sameKey;
            QStringList keyColumns;
            for (const QString &f : key) {
                sameKey << QStringLiteral("k.%1 = %2.%1").arg(db::quoteIdentifier(f), source);
                keyColumns << db::quoteIdentifier(f);
            }
            appendCondition += QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM %1 AS k WHERE %2)")
                                   .arg(target, sameKey.join(QStringLiteral(" AND ")));
            if (!uniqueOn(sourceDef, key)) {
                appendCondition += QStringLiteral(" AND %1.rowid IN (SELECT min(rowid) FROM %1 WHERE (%2) GROUP BY %3)")
                                       .arg(source, condition, keyColumns.join(QStringLiteral(", ")));
                appendParams += params;
            }
        }
        counted =
            d.queryValue(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(source, condition), params)
                .toLongLong();
        if (kept) {
            // The rows that go are chosen before any is appended: once they
            // stand in the target, they look like rows it held already.
            std::vector<qint64> chosen;
            d.readForward(QStringLiteral("SELECT %1.rowid FROM %1 WHERE %2").arg(source, appendCondition),
                          appendParams, [&](const QVariantList &row) {
                              chosen.push_back(row.value(0).toLongLong());
                              return true;
                          });
            // A bounded number of values per statement.
            constexpr size_t kChunk = 500;
            const auto eachChunk = [&](const std::function<void(const QString &, const QVariantList &)> &work) {
                for (size_t at = 0; at < chosen.size(); at += kChunk) {
                    QVariantList ids;
                    QStringList marks;
                    for (size_t i = at; i < std::min(chosen.size(), at + kChunk); ++i) {
                        ids << chosen[i];
                        marks << QStringLiteral("?");
                    }
                    work(QStringLiteral("%1.rowid IN (%2)").arg(source, marks.join(QLatin1Char(','))), ids);
                }
            };
            qint64 appended = 0;
            qint64 deleted = 0;
            // A row the target's field rules refuse (a text too long, a value
            // of another type) stays as well: a part that holds one is tried
            // again row by row, each in a savepoint of its own.
            std::vector<qint64> taken;
            const auto append = [&](const QString &rows, const QVariantList &ids) {
                qint64 n = 0;
                db::inTransaction(d, [&] { n = d.appendRows(sourceSchema, table, QStringLiteral("main"), table, rows, ids); });
                return n;
            };
            eachChunk([&](const QString &rows, const QVariantList &ids) {
                try {
                    appended += append(rows, ids);
                    for (const QVariant &id : ids)
                        taken.push_back(id.toLongLong());
                    return;
                } catch (const db::Error &e) {
                    if (!refusedByFieldRules(e))
                        throw;
                }
                for (const QVariant &id : ids) {
                    try {
                        appended += append(QStringLiteral("%1.rowid = ?").arg(source), {id});
                        taken.push_back(id.toLongLong());
                    } catch (const db::Error &e) {
                        if (!refusedByFieldRules(e))
                            throw;
                    }
                }
            });
            chosen = std::move(taken);
            reach(QStringLiteral("appended"));
            eachChunk([&](const QString &rows, const QVariantList &ids) {
                deleted += d.execute(QStringLiteral("DELETE FROM %1 WHERE %2").arg(source, rows), ids);
            });
            const qint64 moved = qint64(chosen.size());
            if (appended != moved || deleted != moved)
                throw std::runtime_error(QStringLiteral("%1 rows chosen, %2 appended and %3 deleted; nothing was moved")
                                             .arg(moved)
                                             .arg(appended)
                                             .arg(deleted)
                                             .toStdString());
            d.commitTrans();
            d.detach(sourceSchema);
            reach(QStringLiteral("moved"));
            *kept = counted - moved;
            return moved;
        }
        const int appended = d.appendRows(sourceSchema, table, QStringLiteral("main"), table, appendCondition,
                                          appendParams);
        reach(QStringLiteral("appended"));
        const int deleted = d.execute(QStringLiteral("DELETE FROM %1 WHERE %2").arg(source, condition), params);
        if (deleted != counted || (key.isEmpty() && appended != counted))
            throw std::runtime_error(QStringLiteral("%1 rows counted, %2 appended and %3 deleted; nothing was moved")
                                         .arg(counted)
                                         .arg(appended)
                                         .arg(deleted)
                                         .toStdString());
        d.commitTrans();
    } catch (...) {
        if (d.transactionDepth() > 0)
            d.rollback();
        throw;
    }
    d.detach(sourceSchema);
    reach(QStringLiteral("moved"));
    return counted;
}

std::optional<QDate> ArchiveDateFromDigits(const QString &digits)
{
    const QString text = digits.left(2) + QLatin1Char('/') + digits.mid(2, 2) + QLatin1Char('/') + digits.mid(4);
    if (text.size() != 10 || !vb::IsDate(text))
        return std::nullopt;
    return vb::CDate(text);
}

std::optional<QDate> ImportDateFromText(const QString &text)
{
    if (!vb::IsDate(text))
        return std::nullopt;
    return vb::CDate(text);
}

void FillNumericDateTime()
{
    ui::BusyCursor busy;
    db::Database d = db::Database::open(path(kTrans));
    if (!d.queryValue(QStringLiteral("SELECT 1 FROM \"Transactions\" LIMIT 1")).isValid()) {
        inform(QStringLiteral("There Are No Records to Archive"), kArchiveTitle);
        return;
    }
    RecomputeNumericDateTime(d, NumericRule::WellFormedRows);
}

ArchiveResult ArchiveTransactions()
{
    return archive(kTransactions, QStringLiteral("\"Numeric Date\" <= ?"), ArchiveCutoff,
                   QStringLiteral("There are No Records Satisfying Specified Condition To Archive"),
                   QStringLiteral("Archiving Transactions"));
}

ArchiveResult ArchiveTotalizer()
{
    return archive(kTotalizer, QStringLiteral("\"DateTime\" <= ?"), TotalizerCutoff,
                   QStringLiteral("There are No Totalizer Records Satisfying Specified Condition To Archive"),
                   QStringLiteral("Archiving Totalizer Readings"));
}

void RegisterArchiveJobTarget(std::function<QString()> waiting)
{
    scheduler::RegisterJobTarget(QStringLiteral("Archive Transactions"),
                                 {scheduler::TargetKind::Modal,
                                  [] { return ArchiveTransactions() != ArchiveResult::Failed; },
                                  {},
                                  std::move(waiting)});
}

QString ImportRangeQuestion()
{
    const auto active = dateRange(kTrans);
    const auto archived = dateRange(templates::kArchive);
    QString text = active ? QStringLiteral("Active DB records are in the range ") + active->first
                                + QStringLiteral(" - ") + active->second
                          : QStringLiteral("Production DB is Empty");
    text += archived ? QStringLiteral(" And Archived DB records are in the range ") + archived->first
                           + QStringLiteral(" - ") + archived->second
                     : QStringLiteral(" And Archived DB is Empty");
    return text + QStringLiteral(". Do You Want To Continue?");
}

ArchiveResult ImportFromArchive(int32_t cutoff)
{
    ui::BusyCursor busy;
    const QString condition = QStringLiteral("\"Numeric Date\" >= ?");
    const QString step = QStringLiteral("Importing Transactions");
    qint64 count = 0;
    try {
        settle(kTrans);
        settle(templates::kArchive);
        count = countRows(templates::kArchive, kTransactions, condition, {cutoff});
    } catch (const std::exception &e) {
        return fail(step, ExceptionText(e), kImportTitle);
    }
    if (count == 0) {
        inform(QStringLiteral("There are No Records Satisfying Specified Condition In Archived DB"), kImportTitle);
        return ArchiveResult::Nothing;
    }
    if (!confirm(vb::Str(double(count))
                     + QStringLiteral(" Records Will Be Imported Into Active DB. Do You Want To Continue?"),
                 kImportTitle))
        return ArchiveResult::Nothing;
    // A row Trans.mdb refuses (an empty key part, a key it holds already, a
    // value its fields do not take) stays where it is, and is counted; the
    // rest come.
    qint64 kept = 0;
    try {
        MoveRows(path(templates::kArchive), path(kTrans), kTransactions, condition, {cutoff}, &kept);
    } catch (const std::exception &e) {
        return fail(step, ExceptionText(e), kImportTitle);
    }
    if (kept > 0)
        inform(vb::Str(double(kept))
                   + QStringLiteral(" Records Could Not Be Imported (Key Empty Or Already In Active DB, Or A Value The "
                                    "Active DB Does Not Take) And Remain In Archived DB"),
               kImportTitle);
    return ArchiveResult::Moved;
}

} // namespace transactions
