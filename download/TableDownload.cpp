#include "download/TableDownload.h"

#include "download/RecordWatch.h"
#include "download/TableParsers.h"
#include "link/Frame.h"
#include "link/LinkControl.h"
#include "link/LinkHooks.h"
#include "link/MessageTypes.h"
#include "link/Token.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/files/OwnFile.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "state/SharedProcedures.h"
#include "state/CommandSite.h"
#include "state/SharedState.h"
#include "state/SiteFiles.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>

namespace {

const QString kErrorInDownloading = QStringLiteral("Error in Downloading");
const QString kLineBreak = QStringLiteral("\n");

// What is said of totalizer history rows Trans.mdb did not take, named as
// the history names its tables.
QString historyLostText(int kind, int lost)
{
    const QString table = kind == 5 ? QStringLiteral("Department")
        : kind == 7                 ? QStringLiteral("FuelType")
                                    : QStringLiteral("FuelPos");
    return QStringLiteral("*ERROR*, the totalizer history of ") + QString::number(lost) + QLatin1Char(' ') + table
        + QStringLiteral(" records could not be saved to Trans.mdb");
}

// One message: a box, or its line in jobs.log in an unattended run.
void message(const QString &text, ui::Icon icon, const ui::Title &title, const QString &jobText = QString())
{
    if (Unattended()) {
        QString line = jobText.isEmpty() ? text : jobText;
        WriteJobLog(line.replace(kLineBreak, QStringLiteral(" ")));
        return;
    }
    ui::msgBox(text, ui::Buttons::OK, icon, title);
}

void removeFile(const QString &path)
{
    if (path.isEmpty() || !files::exists(path))
        return;
    try {
        files::deleteFile(path);
    } catch (const vb::Error &) {
        // A file that stays (a database under the name, one the folder keeps
        // for another user) is appended to, or refused, where it is opened.
    }
}

void enableTransDownload(bool enabled)
{
    if (tableDownloadHooks().enableTransDownload)
        tableDownloadHooks().enableTransDownload(enabled);
}

// The failures of the store step, each distinct text reported once.
QStringList distinctFailures(const QStringList &texts)
{
    QStringList out;
    QList<int> counts;
    for (const QString &t : texts) {
        const qsizetype at = out.indexOf(t);
        if (at >= 0) {
            ++counts[at];
        } else {
            out << t;
            counts << 1;
        }
    }
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (counts[i] > 1)
            out[i] += QStringLiteral(" (%1 times)").arg(counts[i]);
    }
    return out;
}

} // namespace

int32_t TableRecordLimit(int kind)
{
    switch (kind) {
    case 2: return 100000;
    case 5: case 6: case 7: case 8: return 1000;
    default: return 500000;
    }
}

// ---- Hooks ---------------------------------------------------------------------------

TableDownloadHooks &tableDownloadHooks()
{
    static TableDownloadHooks hooks;
    return hooks;
}

void ResetTableDownloadHooks()
{
    tableDownloadHooks() = TableDownloadHooks{};
}

// ---- Session ---------------------------------------------------------------------------

TableDownloadSession::~TableDownloadSession() = default;

void TableDownloadSession::detail(const QString &text)
{
    if (m_view.showCommDetails())
        m_view.addLine(text);
}

void TableDownloadSession::prepare()
{
    QString logFile;
    if (DownloadAllTables == 1) {
        m_view.setCaption(AllTablesCaption);
        logFile = AllTablesLogFile;
    } else if (const TableKindInfo *info = TableKind(DownloadTableKind)) {
        m_view.setCaption(info->caption);
        logFile = info->logFile;
        m_requestType = info->requestType;
    }
    m_log.setPath(logFile.isEmpty() ? QString() : files::programPath(logFile));
    m_slots.clear();
    removeFile(m_log.path());
    if (const QString notice = files::refusalNotice(m_log.path(), files::Access::Write,
                                                    QStringLiteral("The download goes on without its log."));
        !notice.isEmpty()) {
        message(notice, ui::Icon::Exclamation, QStringLiteral("Table Download"),
                QString(notice).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
        m_log.setPath(QString());
    }
    removeFile(files::programPath(TableTextFile));
}

void TableDownloadSession::BeginTransfer()
{
    m_transferRan = true;
    m_cancelRequested = false;
    if (DownloadAllTables == 1) {
        const bool ok = DownloadEveryTable();
        if (Unattended())
            WriteJobLog(ok ? QStringLiteral("All tables downloaded successfully")
                           : QStringLiteral("Download all tables returned errors"));
        return;
    }
    const int kind = DownloadTableKind;
    // The Events row tells of a table that was downloaded, never of one that failed.
    if (DownloadOneTable())
        AddEventRow(TableKind(kind)->eventSingle);
}

bool TableDownloadSession::readConfigNumbers()
{
    try {
        db::Database d = db::Database::open(dataFilePath(SiteDbName), db::Database::OpenMode::ReadOnly);
        db::Recordset rs = d.openQuery(QStringLiteral("SELECT %1, %2 FROM %3 WHERE rowid = (SELECT min(rowid) FROM %3)")
                                           .arg(db::quoteIdentifier(QStringLiteral("Unit Number")),
                                                db::quoteIdentifier(QStringLiteral("Site Number")),
                                                db::quoteIdentifier(QStringLiteral("System Configuration"))));
        if (rs.eof())
            return false;
        ConfigUnitNumber = vb::Trim(rs.value(0).toString());
        ConfigSiteNumber = vb::Trim(rs.value(1).toString());
        return true;
    } catch (const db::Error &) {
        return false;
    }
}

bool TableDownloadSession::DownloadOneTable()
{
    m_last = TableResult{};
    const int kind = DownloadTableKind;
    const TableKindInfo *info = TableKind(kind);
    if (!info || !readConfigNumbers()) {
        m_last.ending = TableEnding::Error;
        errorExit();
        return false;
    }
    m_requestType = info->requestType;

    if (!m_ackSaved) {
        m_savedAckTimeout = AckTimeout;
        m_ackSaved = true;
    }
    AckTimeout = 5;
    ui::setBusyCursor(true);
    LongReceiveTimeout = 1;
    m_view.setStatus(QStringLiteral("Opening Communications Port"));

    m_tableText.setPath(files::programPath(TableTextFile));
    enableTransDownload(false);

    std::vector<QString> records;
    m_tableTextFailed = false;
    m_tableTextFailure.clear();
    // The site's row changed under the conversation: nothing of the table is
    // stored, and the command tells why.
    const auto siteChanged = [this] {
        m_view.addLine(QStringLiteral("Download Cancelled"));
        m_log.WriteTableLog(QStringLiteral("Download Cancelled"));
        cleanUp();
    };
    TableEnding ending = TableEnding::None;
    try {
        ending = converse(records);
    } catch (const SiteChanged &) {
        siteChanged();
        throw;
    }
    // A unit that fell silent because the line went away is told as that.
    if (ending == TableEnding::TimeOut && LineLost())
        ending = TableEnding::LineLost;
    m_last.ending = ending;
    m_last.records = int32_t(records.size());

    const auto requestFailedMessage = [] {
        message(QStringLiteral("Communications error - ZEK Did Not Acknowledge Command"), ui::Icon::Exclamation,
                QString(), QStringLiteral("Communications error"));
    };
    if (ending == TableEnding::RequestFailed && records.empty()) {
        requestFailedMessage();
        cleanUp();
        return false;
    }
    // The request has said that the unit is busy.
    if (ending == TableEnding::Busy && records.empty()) {
        cleanUp();
        return false;
    }
    // The line could not be opened for the first request.
    if (ending == TableEnding::NoLink && records.empty()) {
        cleanUp();
        ReportLineNotOpened();
        return false;
    }

    if (ending == TableEnding::Cancelled) {
        m_view.addLine(QStringLiteral("Download Cancelled"));
        m_log.WriteTableLog(QStringLiteral("Download Cancelled"));
        cleanUp();
        return false;
    }
    if (ending == TableEnding::Endless) {
        errorExit();
        return false;
    }

    // Every record the unit had acknowledged is stored, whatever ended the
    // conversation: into the site's files only while the site is the one it
    // was asked for, on the same line and profile.
    Pause(1);
    try {
        CheckCommandSite();
    } catch (const SiteChanged &) {
        siteChanged();
        throw;
    }
    m_failures.clear();
    bool refused = false;
    int historyLost = 0;
    try {
        TableParsers parsers(m_slots, m_log, [this](const QString &text) { m_failures << text; });
        try {
            for (size_t i = 0; i < records.size(); ++i) {
                m_view.setStatus(QStringLiteral("Adding Record") + vb::Str(double(i + 1))
                                 + QStringLiteral(" to database"));
                parsers.DispatchTableReply(kind, vb::Trim(records[i]) + QLatin1Char(','));
            }
            // A table that came whole and was stored whole lists every record the unit holds.
            if ((ending == TableEnding::End || ending == TableEnding::FirstRecord) && m_failures.isEmpty())
                parsers.unitHoldsOnly(kind);
            parsers.commit();
            historyLost = parsers.historyLost();
        } catch (const TableParsers::StoreRefused &) {
            refused = true;   // the parsers roll the table back as they go
        }
    } catch (const db::Error &) {
        m_last.ending = TableEnding::Error;
        errorExit();
        return false;
    }
    // Each failure of the store step is one record that did not reach its table;
    // a refused store kept none of them.
    const int32_t notStored = refused ? int32_t(records.size()) : int32_t(m_failures.size());
    m_last.historyLost = int32_t(historyLost);
    const QString lost = historyLost > 0 ? historyLostText(kind, historyLost) : QString();
    // An all-tables run tells of it in its summary, or in jobs.log unattended.
    if (!lost.isEmpty() && m_allTablesRun) {
        if (Unattended())
            WriteJobLog(lost);
        else
            m_historyLosses << lost;
    }

    const QString count = vb::Str(double(records.size()));
    m_view.addLine(count + QStringLiteral(" Records downloaded"));
    m_log.WriteTableLog(count + QStringLiteral(" Records downloaded"));
    cleanUp();

    for (const QString &text : distinctFailures(m_failures))
        message(text, ui::Icon::None, ui::NoTitle);
    m_failures.clear();
    if (m_tableTextFailed)
        message(m_tableTextFailure.isEmpty() ? kErrorInDownloading
                                             : kErrorInDownloading + QStringLiteral(" - ") + m_tableTextFailure,
                ui::Icon::Information, QStringLiteral("Table Download"));

    if (ending == TableEnding::RequestFailed) {
        requestFailedMessage();
        return false;
    }
    if (ending == TableEnding::NoLink || ending == TableEnding::LineLost) {
        ReportLineFailure(ending == TableEnding::NoLink ? LineFailure::NotOpened : LineFailure::Lost);
        return false;
    }
    if (ending == TableEnding::Busy)
        return false;
    const bool complete = ending == TableEnding::End || ending == TableEnding::FirstRecord;
    if (complete && notStored > 0) {
        // The unit sent the whole table, but not all of it is in the database.
        m_last.ending = TableEnding::StoreFailed;
        if (!m_allTablesRun)
            message(QStringLiteral("*ERROR*, ") + QString::number(notStored)
                        + QStringLiteral(" records could not be saved to the database. ") + kLineBreak
                        + vb::Str(double(m_last.records - notStored))
                        + QStringLiteral(" records were saved to the database"),
                    ui::Icon::Exclamation, QStringLiteral("ERROR"));
        return false;
    }
    if (complete && historyLost > 0) {
        // The table is in the database, but its totalizer history is not.
        m_last.ending = TableEnding::StoreFailed;
        if (!m_allTablesRun)
            message(vb::Str(double(m_last.records)) + QStringLiteral(" records were saved to the database")
                        + kLineBreak + lost,
                    ui::Icon::Exclamation, QStringLiteral("ERROR"));
        return false;
    }
    reportOutcome(ending, m_last.records - notStored, m_allTablesRun);
    if (!lost.isEmpty() && !m_allTablesRun)
        message(lost, ui::Icon::Exclamation, QStringLiteral("ERROR"));
    m_last.ok = complete;
    return m_last.ok;
}

TableEnding TableDownloadSession::converse(std::vector<QString> &records)
{
    const int kind = DownloadTableKind;
    int failures = 0;
    int offers = 0;
    bool received = false;
    // A key sent again is a repeat, kept once; a run of them is the table sent over again.
    RecordWatch watch(TableRecordLimit(kind));
    bool unheard = true;   // no request of this table has heard the unit
    // The unit's offer taken mid-table: the office holds the token until the
    // next request has it again.
    bool offerTaken = false;
    // The operator's Cancel ends the table as the office ends a conversation
    // it gives up on: the frame in hand has had its answer, no further frame
    // is acknowledged, and a token the office holds goes back once; the hand-
    // back reads past whatever the unit still sends. Nothing is stored.
    const auto cancelled = [this](bool holdingToken) {
        if (!m_cancelRequested)
            return false;
        if (holdingToken)
            ReturnToken(UnitAddress);
        return true;
    };
    // Every wait of the link on the unit sees the Cancel: the receives between
    // characters, the token and command tries between their tries.
    SetLinkWaitCancel([this] { return m_cancelRequested; });
    struct ClearCancel {
        ~ClearCancel() { SetLinkWaitCancel({}); }
    } clearCancel;

    for (;;) {
        if (cancelled(false))
            return TableEnding::Cancelled;
        m_view.setStatus(QStringLiteral("Sending Command"));
        // Set for every request: the hand-back of the token leaves its own payload behind.
        OutgoingPayload = QStringLiteral("D");
        const int16_t sent = SendCommand(UnitAddress, m_requestType, 1);
        if (sent == -1)
            return TableEnding::NoLink;
        if (sent != 1) {
            detail(QStringLiteral("Command Not Acknowledged"));
            if (cancelled(TokenTakenAtLastCommand() || offerTaken))
                return TableEnding::Cancelled;
            // A unit that stayed busy through a whole token wait is asked no
            // more; it keeps the token, and SendCommand has said it is busy.
            if (UnitBusyAtLastCommand())
                return TableEnding::Busy;
            unheard = unheard && UnitUnheardAtLastCommand();
            if (++failures >= TableRequestTries) {
                m_last.unitUnheard = unheard && records.empty();
                return TableEnding::RequestFailed;
            }
            ReturnToken(UnitAddress);
            continue;
        }
        detail(QStringLiteral("Command Acknowledged"));
        failures = 0;
        offerTaken = false;

        for (;;) {
            // The System Configuration is one record; nothing follows it.
            if (kind == 1 && received) {
                ReturnToken(UnitAddress);
                return TableEnding::FirstRecord;
            }
            if (cancelled(true))
                return TableEnding::Cancelled;
            m_view.setStatus(QStringLiteral("Receiving Record ") + QString::number(qint64(records.size()) + 1));
            ReceivedPayload.clear();
            const int16_t r = ReceiveFrame(1);
            // A Cancel during the receive ends its wait; a frame that came
            // whole before it has been answered, and is not kept.
            if (cancelled(true))
                return TableEnding::Cancelled;
            if (m_view.showCommDetails()) {
                m_view.addLine(r == -1 ? QString() : MaskDriverPinInFrame(kind, ReceivedFrame));
                m_view.addLine(r == 1   ? QStringLiteral("Acknowledged")
                               : r == 0 ? QStringLiteral("Not Acknowledged")
                                        : QStringLiteral("Waiting..."));
            } else if (ReceivedPayload.size() > 2) {
                m_view.addLine(MaskDriverPin(kind, ReceivedPayload));
            }

            if (r == 1 && ReceivedPayload == QLatin1String("Token")) {
                // The unit offers the token instead of data: ask again, a few times in a row.
                if (++offers > TableTokenOfferRequests) {
                    ReturnToken(UnitAddress);
                    return TableEnding::TokenOffers;
                }
                offerTaken = true;
                break;
            }
            if (r != 1) {
                if (++failures >= TableReceiveFailures) {
                    ReturnToken(UnitAddress);
                    return TableEnding::TimeOut;
                }
                continue;
            }
            failures = 0;
            if (ReceivedAddress == OfficeAddress && ReceivedType == MessageType::TransferAbort) {
                // The unit keeps the token after an abort.
                m_view.setStatus(QStringLiteral("Error"));
                return TableEnding::Abort;
            }
            if (ReceivedAddress == OfficeAddress && ReceivedType == MessageType::TransferEnd) {
                ReturnToken(UnitAddress);
                return TableEnding::End;
            }
            // A Table.txt that cannot be written is closed and reported at the end;
            // the records still go to the database.
            if (!m_tableTextFailed && !m_tableText.WriteTableLog(MaskDriverPin(kind, ReceivedPayload))) {
                m_tableTextFailed = true;
                m_tableTextFailure = m_tableText.failure();
                m_tableText.close();
            }
            received = true;
            offers = 0;
            // Keys compare as the tables compare them, without regard to case.
            const QString key = TableParsers::RecordKey(kind, ReceivedPayload, m_keySlots).toCaseFolded();
            switch (watch.see(key, ReceivedPayload)) {
            case RecordWatch::Verdict::New:
                break;
            case RecordWatch::Verdict::Repeat:
                m_log.WriteTableLog(key.isEmpty() ? QStringLiteral("Record without a key received again")
                                                  : QStringLiteral("Record ") + key
                                                        + QStringLiteral(" received again, stored once"));
                continue;
            case RecordWatch::Verdict::Loop:
            case RecordWatch::Verdict::TooMany:
                ReturnToken(UnitAddress);
                return TableEnding::Endless;
            }
            records.push_back(ReceivedPayload);
        }
    }
}

void TableDownloadSession::reportOutcome(TableEnding ending, int32_t records, bool allTables)
{
    const QString n = vb::Str(double(records));
    const QString saved = n + QStringLiteral(" records were saved to the database");
    const QString notAll = QStringLiteral("All table data was not received from the ZEK.");
    // An all-tables run reports once, in its summary.
    if (allTables)
        return;
    switch (ending) {
    case TableEnding::End:
    case TableEnding::FirstRecord:
        message(n + QStringLiteral(" records were received and saved to the database successfully"),
                ui::Icon::Information, QStringLiteral("SUCCESS"));
        break;
    case TableEnding::Abort:
        message(QStringLiteral("*ERROR*, Data transfer terminated with an error. ") + kLineBreak + saved
                    + kLineBreak + notAll,
                ui::Icon::Exclamation, QStringLiteral("ERROR"));
        break;
    case TableEnding::TimeOut:
        message(QStringLiteral("*ERROR*, Data transfer timed out. ") + kLineBreak + saved + kLineBreak + notAll,
                ui::Icon::Exclamation, QStringLiteral("ERROR"));
        break;
    case TableEnding::TokenOffers:
        message(QStringLiteral("Communications error"), ui::Icon::Exclamation, QString());
        break;
    default:
        break;
    }
}

void TableDownloadSession::cleanUp()
{
    m_view.setStatus(QStringLiteral("Idle"));
    m_tableText.close();
    m_log.flush();
    enableTransDownload(true);
    ui::setBusyCursor(false);
}

void TableDownloadSession::errorExit()
{
    if (Unattended()) {
        m_log.WriteTableLog(kErrorInDownloading);
        WriteJobLog(kErrorInDownloading);
    } else {
        ui::msgBox(kErrorInDownloading, ui::Buttons::OK, ui::Icon::Information, QStringLiteral("Table Download"));
    }
    m_view.clearLines();
    m_tableText.close();
    m_log.flush();
    enableTransDownload(true);
    ui::setBusyCursor(false);
}

bool TableDownloadSession::DownloadEveryTable()
{
    m_allTablesRun = true;
    readConfigNumbers();
    m_slots.clear();
    m_everyResults.assign(size_t(LastTableKind), false);
    m_historyLosses.clear();
    bool stopped = false;

    for (int kind = FirstTableKind; kind <= LastTableKind; ++kind) {
        const TableKindInfo *info = TableKind(kind);
        m_log.WriteTableLog(info->caption);
        m_view.setCaption(info->caption);
        DownloadTableKind = int16_t(kind);
        m_requestType = info->requestType;
        const bool ok = DownloadOneTable();
        m_everyResults[size_t(kind - 1)] = ok;
        m_slots.clear();
        // A busy unit will be as busy for the next table, and a line out of
        // reach as far out of reach: the run ends with the message rather
        // than wait again for every table.
        if (m_last.ending == TableEnding::Cancelled || m_last.ending == TableEnding::Busy
            || m_last.ending == TableEnding::NoLink || m_last.ending == TableEnding::LineLost) {
            stopped = true;
            break;
        }
        if (!ok) {
            if (Unattended())
                WriteJobLog(info->jobLogFailure);
            else if (kind == 1)
                ui::msgBox(QStringLiteral("Errors downloading genconfig"), ui::Buttons::OK, ui::Icon::None,
                           ui::NoTitle);
        } else {
            AddEventRow(info->eventAll);
        }
        // Unattended, a unit not heard at all for one table will not be for
        // the next: each table would wait out all its tries for nothing.
        if (Unattended() && m_last.unitUnheard) {
            WriteJobLog(QStringLiteral("ZEK did not respond - the remaining tables were not downloaded"));
            stopped = true;
            break;
        }
    }
    m_allTablesRun = false;
    m_log.flush();
    if (stopped)
        return false;

    QString summary = QStringLiteral("** Download Results **") + kLineBreak;
    bool all = true;
    for (int kind = FirstTableKind; kind <= LastTableKind; ++kind) {
        const bool ok = m_everyResults[size_t(kind - 1)];
        all = all && ok;
        summary += TableKind(kind)->summaryLabel
            + (ok ? QStringLiteral("Downloaded Successfully") : QStringLiteral("Errors Occurred")) + kLineBreak;
    }
    if (Unattended())
        return all;
    for (const QString &lost : std::as_const(m_historyLosses))
        summary += lost + kLineBreak;
    if (!all) {
        ui::msgBox(summary + kLineBreak + QStringLiteral("** WARNING **") + kLineBreak
                       + QStringLiteral("All Table data was not downloaded!") + kLineBreak
                       + QStringLiteral("Correct communications error and re-download."),
                   ui::Buttons::OK, ui::Icon::Exclamation, QStringLiteral("* ERROR *"));
        return false;
    }
    ui::msgBox(summary + kLineBreak + QStringLiteral("ALL TABLE DATA DOWNLOADED SUCCESSFULLY!"), ui::Buttons::OK,
               ui::Icon::Information, QStringLiteral("* SUCCESS *"));
    return true;
}

void TableDownloadSession::AddEventRow(const QString &text)
{
    if (!CommandSiteStands())
        return;
    try {
        db::Database d = db::Database::open(dataFilePath(SiteDbName));
        d.execute(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?, ?)")
                      .arg(db::quoteIdentifier(QStringLiteral("Events")),
                           db::quoteIdentifier(QStringLiteral("Date/Time")),
                           db::quoteIdentifier(QStringLiteral("Event"))),
                  {QDateTime::currentDateTime(), text});
    } catch (const db::Error &e) {
        message(QStringLiteral("Event Update Error ") + QString::number(e.number()) + QLatin1Char(' ')
                    + e.description(),
                ui::Icon::None, ui::NoTitle);
    }
}

void TableDownloadSession::restoreLink()
{
    CloseLink();
    LongReceiveTimeout = 0;
    DownloadAllTables = 0;
    if (m_ackSaved) {
        AckTimeout = m_savedAckTimeout;
        m_ackSaved = false;
    }
    m_log.close();
    m_tableText.close();
}
