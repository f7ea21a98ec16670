#include "download/TransDownload.h"

#include "download/Events.h"
#include "download/RecordWatch.h"
#include "download/TransactionRecord.h"
#include "download/TransactionStore.h"
#include "link/Frame.h"
#include "link/LinkControl.h"
#include "link/MessageTypes.h"
#include "link/Token.h"
#include "platform/db/Error.h"
#include "platform/files/Files.h"
#include "platform/files/OutputFile.h"
#include "platform/files/OwnFile.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "platform/vb/Win1252.h"
#include "state/SharedProcedures.h"
#include "state/CommandSite.h"
#include "state/SharedState.h"
#include "state/SiteFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Ending = TransDownloadResult::Ending;

const QString kBadFile = QStringLiteral("zek.err");
const QString kBadFileCaption = QStringLiteral("ZEK.ERR");   // as the messages name it
const QString kKeptFile = QStringLiteral("Trans.txt");
// Present from the start of a conversation until what it received is stored
// and the operator has been asked about its bad records: found later, it tells
// that Trans.txt holds records of a download that never reached the database,
// and names the site (and its profile) they came from; or, holding the line
// kMarkerStored, that they did and only the question is left. The site is
// named by its database and profile and by its Sites row, so that a site
// added later under the number of a deleted one is told apart. Either way the
// bad records in zek.err were never shown, so zek.err is kept. Written whole
// or not at all.
const QString kUnfinishedMarker = QStringLiteral("Trans.pending");
const QString kMarkerSite = QStringLiteral("Site=");
const QString kMarkerProfile = QStringLiteral("Profile=");
const QString kMarkerRow = QStringLiteral("Row=");
const QString kMarkerStored = QStringLiteral("Stored=Yes");
const QString kDownloadTitle = QStringLiteral("Download");
const QString kErrorInDownloading = QStringLiteral("Error in Downloading");
const QString kCommunicationsError = QStringLiteral("Communications error");
const QString kAbortText =
    QStringLiteral("Transaction download terminated abnormally. All transaction data may not be saved.");
const QString kTimeOutText = QStringLiteral("Communications Time-Out");
const QString kCancelledText = QStringLiteral("Download Cancelled");
const QString kLoopText =
    QStringLiteral("The ZEK sent the same transactions over again: the download was stopped, "
                   "and the transactions received were kept.");
const QString kTooManyText = QStringLiteral("The ZEK sent more than %1 transactions, more than any ZEK holds: the "
                                            "download was stopped, and the transactions received were kept.")
                                 .arg(TransactionRecordLimit);
const QString kBadQuestion = QStringLiteral(
    "Erroneous transaction data was detected and stored in the file ZEK.ERR. View Erroneous Data?");
const QString kBadJobLine =
    QStringLiteral("Erroneous transaction data was detected and stored in the file ZEK.ERR");

// A record received that could not be put on the disk before its acknowledgement.
QString notKeptText(const QString &file)
{
    return file + QStringLiteral(" could not be written: the record received last was not acknowledged, "
                                 "and the ZEK keeps it and those after it for the next download.");
}

// Records that could not be stored for a reason other than their own content,
// with what must become possible first ("Trans.mdb can be written").
QString keptText(qsizetype count, const QString &until, const QString &reason)
{
    QString text = QString::number(count) + QStringLiteral(" transactions received and kept; they will be stored when ")
        + until;
    if (!reason.isEmpty())
        text += QStringLiteral(" (") + reason + QLatin1Char(')');
    return text;
}

// The site whose descriptions the records of a download are stored with.
struct RecordSite {
    QString siteDb;
    QString profileDb;
    db::Bookmark row = 0;   // its Sites row; 0: not known (a marker of an older program)
    bool siteDbNotTheirs = false;   // siteDb is another site's now: left out
};

RecordSite currentRecordSite() { return {SiteDbName, ProfileDbName, CurrentSiteRow}; }

// Whether the site database that kept records name is still their site's:
// its Sites row is still stored and still leads to that file. A site deleted
// since may have left its number, and so the file's name, to a site added
// after it. A file that is not there is left out in any case. Database
// errors leave as db::Error.
bool siteDbStillTheirs(const RecordSite &site)
{
    if (site.row == 0 || !files::exists(dataFilePath(site.siteDb)))
        return true;
    db::Database siteconfig = db::Database::open(files::programPath(kSiteConfigDb), db::Database::OpenMode::ReadOnly);
    const std::optional<SiteRow> row = FindSiteByRow(siteconfig, site.row);
    return row && IsValidSiteNumber(vb::Trim(row->number))
        && SiteDbFileName(vb::Trim(row->number)).compare(site.siteDb, Qt::CaseInsensitive) == 0;
}

// Records of 10 characters or fewer are not transactions.
constexpr int kShortestRecord = 11;
// Failed receives in a row that end the conversation.
constexpr int kSilenceLimit = 20;
constexpr int kSilenceLimitAll = 40;
constexpr int kCommandTries = 3;

// One message: a box, or its line in jobs.log in an unattended run.
ui::Answer message(const QString &text, ui::Buttons buttons, ui::Icon icon, const ui::Title &title,
                   const QString &jobText = QString())
{
    if (Unattended()) {
        WriteJobLog(jobText.isEmpty() ? text : jobText);
        return ui::defaultAnswer(buttons);
    }
    return ui::msgBox(text, buttons, icon, title);
}

// A record file of the conversation: created empty, one line per record,
// CR LF after each. Each line is on the disk when writeLine returns: the unit
// forgets a record once its frame is acknowledged, so nothing (a store
// attempt, a pause, a box) may come between the two. A line the disk cannot
// take whole is taken off again, so that the file ends with its last whole
// line, and the later writes fail too.
class RecordFile
{
public:
    bool create(const QString &path) { return m_file.open(path, files::AppendFile::Start::Empty); }
    // Keeps what the file holds: lines the operator has not been shown yet.
    bool openToAppend(const QString &path) { return m_file.open(path, files::AppendFile::Start::AtEnd); }
    bool writeLine(const QString &text) { return m_file.append(vb::toWin1252(text) + "\r\n") && m_file.sync(); }
    // Why the file could not be opened, naming it.
    QString failure() const { return m_file.failure(); }
    bool close()
    {
        if (!m_file.isOpen())
            return true;
        const bool synced = m_file.sync();
        m_file.close();
        return synced;
    }

private:
    files::AppendFile m_file;
};

// What an earlier download left to store: the marker's site and the lines of
// Trans.txt.
struct EarlierRecords {
    RecordSite site;
    QStringList lines;      // ended by CR LF
    QStringList unended;    // the end of a line cut short (a power cut, an older program's full disk)
    bool readable = true;   // false: Trans.txt is there but could not be read
    QString refusal;        // why a planted name was not read (OwnFile.h)
    bool stored = false;    // they were stored: only the question about zek.err is left
};

// Whether a kept line holds a whole record: the 23 fields the unit sends.
bool hasEveryField(const QString &record)
{
    return vb::Trim(record).count(u' ') + 1 == TransactionFieldCount;
}

// Nothing when no download left records to store.
std::optional<EarlierRecords> readEarlierRecords()
{
    const QString markerPath = files::programPath(kUnfinishedMarker);
    if (!files::exists(markerPath))
        return std::nullopt;
    EarlierRecords earlier;
    // A marker that names no site (or cannot be read) stores with the current site's.
    earlier.site = currentRecordSite();
    QByteArray bytes;
    try {
        bool namesSite = false;
        db::Bookmark row = 0;   // none in an older program's marker
        for (const QByteArray &line8 : files::readName(markerPath).split('\n')) {
            const QString line = vb::fromWin1252(line8).trimmed();
            if (line.startsWith(kMarkerSite)) {
                earlier.site.siteDb = line.mid(kMarkerSite.size());
                namesSite = true;
            } else if (line.startsWith(kMarkerRow)) {
                row = line.mid(kMarkerRow.size()).toLongLong();
            } else if (line.startsWith(kMarkerProfile)) {
                earlier.site.profileDb = line.mid(kMarkerProfile.size());
            } else if (line == kMarkerStored) {
                earlier.stored = true;
            }
        }
        if (namesSite)
            earlier.site.row = row;
        if (earlier.stored)
            return earlier;
        const QString keptPath = files::programPath(kKeptFile);
        if (!files::exists(keptPath))
            return earlier;
        bytes = files::readName(keptPath, nullptr, &earlier.readable);
    } catch (const files::PlantedName &e) {
        // Neither opened nor waited on; the records stay where they are.
        earlier.stored = false;
        earlier.readable = false;
        earlier.refusal = e.description();
    }
    if (!earlier.readable)
        return earlier;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype end = bytes.indexOf("\r\n", start);
        if (end < 0) {
            earlier.unended << vb::fromWin1252(bytes.sliced(start));
            break;
        }
        QString record = vb::fromWin1252(bytes.sliced(start, end - start));
        if (!record.isEmpty())
            earlier.lines << std::move(record);
        start = end + 2;
    }
    return earlier;
}

bool writeMarkerText(const QString &text, QString *why = nullptr)
{
    try {
        files::writeWholeFile(files::programPath(kUnfinishedMarker), vb::toWin1252(text));
    } catch (const vb::Error &e) {
        if (why)
            *why = e.description().contains(kUnfinishedMarker) ? e.description()
                                                               : kUnfinishedMarker + QStringLiteral(": ") + e.description();
        return false;
    }
    return true;
}

// Marks Trans.txt as holding records not yet stored, and from which site.
bool writeMarker(const RecordSite &site, QString *why)
{
    QString text = kMarkerSite + site.siteDb + QStringLiteral("\r\n") + kMarkerProfile + site.profileDb
        + QStringLiteral("\r\n");
    if (site.row != 0)
        text += kMarkerRow + QString::number(site.row) + QStringLiteral("\r\n");
    return writeMarkerText(text, why);
}

bool markerExists() { return files::exists(files::programPath(kUnfinishedMarker)); }

void removeMarker()
{
    const QString marker = files::programPath(kUnfinishedMarker);
    if (files::exists(marker))
        QFile::remove(marker);
}

class Conversation
{
public:
    explicit Conversation(TransDownloadView &view) : m_view(view) {}
    TransDownloadResult run();
    // Stores what an earlier download left in Trans.txt, and nothing else.
    void storeEarlierOnly();

private:
    struct Kept {
        int32_t slot;      // the data-frame count when it arrived
        QString record;
    };

    void line(const QString &text, bool select = true) { m_view.addLine(text, select); }
    void status(const QString &text)
    {
        m_status = text;
        m_view.setStatus(text);
    }
    void detail(const QString &text)
    {
        if (m_details)
            line(text);
    }
    void fileFailure(const QString &why = QString())
    {
        m_downloadFailures.add(why.isEmpty() ? kErrorInDownloading : kErrorInDownloading + QStringLiteral(" - ") + why);
    }
    // A bad record's line, on the disk when this returns true; otherwise its
    // record must stay where it came from.
    bool writeBad(const QString &text)
    {
        if (!m_badFile.writeLine(text))
            return false;
        m_badFlag = true;
        return true;
    }
    void keepPending(qsizetype count, const QString &reason, const QString &until)
    {
        m_pendingLeft = true;
        m_pendingCount = count;
        m_result.kept = int32_t(count);
        m_pendingReason = reason;
        m_pendingUntil = until;
    }

    Ending converse();
    void openBadFile();
    bool keepReceived();
    bool storeEarlier();
    bool keepWhatZekErrLost(qsizetype count);
    void recordsStored();
    void askAboutBadRecords();
    bool startKeptFile(QString *why);
    bool storeRecords(const RecordSite &site, const std::vector<Kept> &records, int32_t *stored);
    static qsizetype transactionCount(const std::vector<Kept> &records);
    void storeKept();
    void finish(Ending ending);
    void reportFailures();
    void reportPending();

    TransDownloadView &m_view;
    TransDownloadResult m_result;
    QString m_status;   // the status line as last set
    bool m_details = false;
    bool m_all = false;
    RecordSite m_site = currentRecordSite();
    std::vector<Kept> m_kept;
    int32_t m_failures = 0;
    qsizetype m_lostRefusals = 0;    // refused records whose zek.err line could not be written
    bool m_badFlag = false;          // zek.err holds bad records the operator is to be asked about
    bool m_holdsToken = false;       // the request was acknowledged: the unit expects the token back
    QString m_notKept;               // the file a received record could not be put in: it was not acknowledged
    bool m_pendingLeft = false;      // records stay in Trans.txt, to be stored later
    qsizetype m_pendingCount = 0;
    QString m_pendingReason;
    QString m_pendingUntil;          // what must become possible for them to be stored
    RecordWatch m_watch{TransactionRecordLimit};
    RecordWatch::Verdict m_verdict = RecordWatch::Verdict::New;   // of the frame received last
    RecordFile m_badFile;
    RecordFile m_keptFile;
    FailureTally m_downloadFailures;   // "Error in Downloading"
    FailureTally m_storeFailures;      // records that could not be stored
    FailureTally m_lookupFailures;     // descriptions that could not be looked up
    FailureTally m_duplicates;
};

TransDownloadResult Conversation::run()
{
    m_details = m_view.showCommDetails();
    m_all = m_view.downloadAll();
    ui::setBusyCursor(true);
    status(QStringLiteral("Opening Communications Port"));
    openBadFile();
    m_view.setAcceptingInput(false);
    // Records the unit was told to forget come first; while they cannot be
    // stored the unit keeps its own, and Trans.txt is left as it is.
    if (!storeEarlier()) {
        finish(Ending::EarlierKept);
        return m_result;
    }
    if (QString why; !startKeptFile(&why)) {
        fileFailure(why);
        finish(Ending::KeptFileFailed);
        return m_result;
    }
    Ending ending = Ending::NoLink;
    try {
        ending = converse();
    } catch (const SiteChanged &) {
        // The site's row changed before a request went out: what the unit
        // sent before it is stored as any ending stores it; the command
        // tells of the change.
    }
    finish(ending);
    return m_result;
}

void Conversation::storeEarlierOnly()
{
    if (!markerExists())
        return;
    openBadFile();
    const bool stored = storeEarlier();
    if (!m_badFile.close())
        fileFailure();
    if (stored)
        recordsStored();
    reportPending();
    reportFailures();
    if (m_badFlag)
        askAboutBadRecords();
}

// zek.err starts empty, unless a download that left its marker behind wrote
// bad records there: the operator was never asked about them, so they stay
// and are asked about with this run's.
void Conversation::openBadFile()
{
    const QString path = files::programPath(kBadFile);
    const bool unshown = markerExists();
    const QFileInfo info(path);
    if (unshown && info.isFile() && info.size() > 0)
        m_badFlag = true;
    if (!(unshown ? m_badFile.openToAppend(path) : m_badFile.create(path)))
        fileFailure(m_badFile.failure());
}

// Bad records already acknowledged whose zek.err lines could not be written
// stay in Trans.txt, and its marker with them, for a later attempt.
bool Conversation::keepWhatZekErrLost(qsizetype count)
{
    if (count == 0)
        return false;
    keepPending(count, kBadFileCaption + QStringLiteral(" cannot be written"),
                kBadFileCaption + QStringLiteral(" can be written"));
    return true;
}

// What was received is in the database, or in zek.err: the marker goes; but
// while zek.err holds bad records the operator has not been asked about, it
// stays and says only that, so that a killed program asks at its next start.
void Conversation::recordsStored()
{
    if (!m_badFlag) {
        removeMarker();
        return;
    }
    // Not written: the marker as it was brings the records back as repeats,
    // stored once, and the question with them.
    writeMarkerText(kMarkerStored + QStringLiteral("\r\n"));
}

void Conversation::askAboutBadRecords()
{
    ReportBadRecords();
    if (!m_pendingLeft)
        removeMarker();
}

bool Conversation::storeEarlier()
{
    const std::optional<EarlierRecords> earlier = readEarlierRecords();
    if (!earlier || earlier->stored)
        return true;
    if (!earlier->readable) {
        // An earlier download's records may be in it: never start over it.
        keepPending(0, earlier->refusal.isEmpty() ? kKeptFile + QStringLiteral(" cannot be read") : earlier->refusal,
                    kKeptFile + QStringLiteral(" can be read"));
        return false;
    }
    std::vector<Kept> records;
    QStringList broken;
    for (const QString &record : earlier->lines) {
        if (Check_Transaction(record) && record.size() >= kShortestRecord && hasEveryField(record))
            records.push_back({int32_t(records.size() + 1), record});
        else
            broken << record;
    }
    // A line cut short is never a transaction: it is kept aside like any bad record.
    broken += earlier->unended;
    RecordSite site = earlier->site;
    try {
        site.siteDbNotTheirs = !records.empty() && !siteDbStillTheirs(site);
    } catch (const db::Error &e) {
        keepPending(transactionCount(records), TransactionStore::errorText(e.number(), kSiteConfigDb, e.description()),
                    kSiteConfigDb + QStringLiteral(" can be read"));
        return false;
    }
    int32_t stored = 0;
    if (!storeRecords(site, records, &stored)) {
        keepPending(transactionCount(records), m_pendingReason, m_pendingUntil);
        return false;
    }
    qsizetype lost = 0;
    for (const QString &record : broken) {
        ++m_result.bad;
        if (!writeBad(record)) {
            fileFailure();
            ++lost;
        }
    }
    m_result.recovered = stored;
    if (stored > 0 || m_result.duplicates > 0)
        line(vb::Str(stored) + QStringLiteral(" transactions of an interrupted download stored"));
    return !keepWhatZekErrLost(lost + m_lostRefusals);
}

bool Conversation::startKeptFile(QString *why)
{
    // Nothing in Trans.txt is still to be stored now: it starts empty, and the
    // marker says from here on that it holds this site's records.
    if (!m_keptFile.create(files::programPath(kKeptFile))) {
        *why = m_keptFile.failure();
        return false;
    }
    if (!writeMarker(m_site, why) || !files::syncFolder(files::programFolder())) {
        m_keptFile.close();
        return false;
    }
    return true;
}

// Called for every good frame before it is acknowledged: a record to keep is
// on the disk in Trans.txt (bad data in zek.err) before the unit may forget it.
bool Conversation::keepReceived()
{
    if (ReceivedPayload == QLatin1String("Token"))
        return true;
    if (ReceivedAddress == OfficeAddress) {
        switch (ReceivedType) {
        case MessageType::TransferAbort:
        case MessageType::TransferEnd:
        case MessageType::TransferStop:
        case MessageType::TokenPass:
            return true;
        default:
            break;
        }
    }
    // A record is known by its whole text: the unit sends one again unchanged
    // (for an acknowledgement it did not hear, or all of them over again).
    // One past the limit is not acknowledged, so that the unit keeps it.
    m_verdict = m_watch.see(ReceivedPayload, ReceivedPayload);
    if (m_verdict == RecordWatch::Verdict::TooMany)
        return false;
    if (!Check_Transaction(ReceivedPayload)) {
        // Bad data is acknowledged too, once its line is on the disk.
        if (writeBad(ReceivedPayload))
            return true;
        m_notKept = kBadFileCaption;
        return false;
    }
    if (ReceivedPayload.size() < kShortestRecord)
        return true;
    if (m_keptFile.writeLine(ReceivedPayload))
        return true;
    m_notKept = kKeptFile;
    return false;
}

Ending Conversation::converse()
{
    const int16_t command = m_all ? MessageType::AllTransactionsRequest : MessageType::NewTransactionsRequest;
    const int32_t silenceLimit = m_all ? kSilenceLimitAll : kSilenceLimit;
    int offersInARow = 0;
    bool offerTaken = false;   // the unit's offer in place of data was taken: the office holds the token
    const std::function<bool()> keep = [this] { return keepReceived(); };
    // The operator's Cancel ends every wait of the link on the unit; a frame
    // that came whole before it has had its answer and is kept, none after it
    // is answered, and a token the office holds goes back once.
    SetLinkWaitCancel([this] { return m_view.cancelRequested(); });
    struct ClearCancel {
        ~ClearCancel() { SetLinkWaitCancel({}); }
    } clearCancel;
    const auto cancelled = [this](bool holdingToken) {
        if (!m_view.cancelRequested())
            return false;
        if (holdingToken)
            ReturnToken(UnitAddress);
        return true;
    };

    for (;;) {
        if (cancelled(offerTaken))
            return Ending::Cancelled;
        status(QStringLiteral("Sending Command"));
        // ReturnToken leaves its own payload behind: the request is "x" every time.
        OutgoingPayload = QStringLiteral("x");
        const int16_t sent = SendCommand(UnitAddress, command, 1);
        if (sent == -1)
            return Ending::NoLink;
        if (sent != 1) {
            detail(QStringLiteral("Command Not Acknowledged"));
            if (cancelled(TokenTakenAtLastCommand() || offerTaken))
                return Ending::Cancelled;
            if (++m_failures < kCommandTries) {
                ReturnToken(UnitAddress);
                continue;
            }
            return Ending::CommandFailed;
        }
        m_holdsToken = true;
        offerTaken = false;
        m_failures = 0;
        detail(QStringLiteral("Command Acknowledged"));

        for (;;) {
            if (cancelled(true))
                return Ending::Cancelled;
            status(m_failures > 5
                                 ? QStringLiteral("ZEK is scanning records, Please Wait...")
                                 : QStringLiteral("Receiving Transaction ")
                                       + QString::number(qint64(m_result.dataFrames) + 1));
            ReceivedPayload.clear();
            m_verdict = RecordWatch::Verdict::New;
            const int16_t r = ReceiveFrame(keep);
            if (r != 1 && cancelled(true))
                return Ending::Cancelled;
            if (m_details) {
                line(ReceivedFrame);
                line(r == 1 ? QStringLiteral("Acknowledged")
                            : r == 0 ? QStringLiteral("Not Acknowledged") : QStringLiteral("Waiting..."));
            } else if (ReceivedPayload.size() > 2) {
                line(ReceivedPayload);
            }
            if (m_verdict == RecordWatch::Verdict::TooMany)
                return Ending::TooMany;
            if (!m_notKept.isEmpty()) {
                // Not acknowledged: the unit keeps that record and the ones after it.
                m_downloadFailures.add(notKeptText(m_notKept));
                return Ending::KeptFileFailed;
            }

            if (r == 1 && ReceivedPayload == QLatin1String("Token")) {
                // The unit offers the token instead of data: ask again, a few times.
                if (++offersInARow > MaxTokenOfferRequests)
                    return Ending::TokenOffers;
                offerTaken = true;
                break;
            }
            if (r != 1) {
                if (++m_failures < silenceLimit)
                    continue;
                return Ending::Silence;
            }
            m_failures = 0;
            if (ReceivedAddress == OfficeAddress) {
                switch (ReceivedType) {
                case MessageType::TransferAbort: return Ending::Abort;
                case MessageType::TransferEnd: return Ending::EndOfData;
                case MessageType::TransferStop: return Ending::Stop;
                case MessageType::TokenPass: return Ending::Token;
                default: break;
                }
            }

            ++m_result.dataFrames;
            offersInARow = 0;
            const QString payload = ReceivedPayload;
            if (!Check_Transaction(payload)) {
                detail(QStringLiteral("Bad data detected"));
                ++m_result.bad;   // already in zek.err (keepReceived)
            } else if (payload.size() >= kShortestRecord) {
                // Already in Trans.txt (keepReceived).
                m_kept.push_back({m_result.dataFrames, payload});
            } else {
                ++m_result.dropped;
            }
            // Acknowledged and kept as any other; the store takes it once.
            if (m_verdict == RecordWatch::Verdict::Loop)
                return Ending::Loop;
        }
    }
}

// Stores the records as one transaction with the site's descriptions. False
// when they could not be stored for a reason other than their content: then
// none of them is stored (the reason is kept for the report) and nothing is
// counted or written aside.
bool Conversation::storeRecords(const RecordSite &site, const std::vector<Kept> &records, int32_t *stored)
{
    *stored = 0;
    if (records.empty())
        return true;
    FailureTally lookups;
    TransactionStore store = TransactionStore::forSite(site.siteDb, site.profileDb, lookups);
    if (site.siteDbNotTheirs)
        store.leaveOutSiteDb();
    struct Refusal {
        size_t index;
        QString reason;
    };
    std::vector<Refusal> refused;
    std::vector<size_t> duplicates;
    int32_t added = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const Kept &k = records[i];
        status(QStringLiteral("Adding Transaction") + vb::Str(k.slot) + QStringLiteral(" to database"));
        const TransactionStore::Outcome outcome = store.store(vb::Trim(k.record));
        if (outcome.kind == TransactionStore::Outcome::Unavailable)
            break;   // the rest are kept at once: one wait for a locked file, not one per record
        switch (outcome.kind) {
        case TransactionStore::Outcome::Stored: ++added; break;
        case TransactionStore::Outcome::Duplicate: duplicates.push_back(i); break;
        case TransactionStore::Outcome::Refused: refused.push_back({i, outcome.reason}); break;
        case TransactionStore::Outcome::Unavailable: break;
        }
    }
    if (const std::optional<QString> failed = store.commit()) {
        m_pendingReason = *failed;
        // Trans.mdb is written; the site's databases are only read.
        m_pendingUntil = store.unavailableFile()
            + (store.unavailableFile() == TransactionStore::TransFileName ? QStringLiteral(" can be written")
                                                                           : QStringLiteral(" can be read"));
        return false;
    }
    *stored = added;
    m_result.stored += added;
    for (const FailureTally::Entry &e : lookups.entries())
        for (int n = 0; n < e.count; ++n)
            m_lookupFailures.add(e.text, e.key);
    for (const QString &text : store.withoutDescriptions())
        m_lookupFailures.add(text);
    for (size_t i : duplicates) {
        ++m_result.duplicates;
        m_duplicates.add(QStringLiteral("Duplicate ") + SplitTransaction(vb::Trim(records[i].record))[0]);
    }
    for (const Refusal &r : refused) {
        ++m_result.bad;
        m_storeFailures.add(r.reason);
        if (!writeBad(records[r.index].record + QStringLiteral("  ; ") + r.reason)) {
            fileFailure();
            ++m_lostRefusals;
        }
    }
    return true;
}

// A unit sends a record again for an acknowledgement it did not hear, or all
// of them over again, and every copy it was told to forget is kept; the store
// takes each transaction once, and so does the count the operator is told.
qsizetype Conversation::transactionCount(const std::vector<Kept> &records)
{
    QSet<QString> distinct;
    distinct.reserve(qsizetype(records.size()));
    for (const Kept &k : records)
        distinct.insert(vb::Trim(k.record));
    return distinct.size();
}

void Conversation::storeKept()
{
    int32_t stored = 0;
    const qsizetype lostBefore = m_lostRefusals;
    if (!storeRecords(m_site, m_kept, &stored))
        keepPending(transactionCount(m_kept), m_pendingReason, m_pendingUntil);
    else
        keepWhatZekErrLost(m_lostRefusals - lostBefore);
    m_kept.clear();
}

void Conversation::finish(Ending ending)
{
    m_result.ending = ending;
    // A line that went away is what made the unit fall silent.
    const bool lineLost = LineLost();
    switch (ending) {
    case Ending::EndOfData:
        ReturnToken(UnitAddress);
        Pause(1);
        storeKept();
        try {
            if (CommandSiteStands())
                AddEvent(dataFilePath(SiteDbName), QStringLiteral("Transaction Data Received"),
                         QDateTime::currentDateTime());
        } catch (const db::Error &) {
            fileFailure();
        }
        line(vb::Str(m_result.dataFrames) + QStringLiteral(" transactions downloaded"));
        status(QStringLiteral("Idle"));
        break;
    case Ending::Abort:
        // The unit keeps the token after an abort.
        storeKept();
        status(QStringLiteral("Error"));
        break;
    case Ending::Stop:
    case Ending::Token:
    case Ending::TokenOffers:
    case Ending::Loop:
    case Ending::TooMany:
        ReturnToken(UnitAddress);
        storeKept();
        status(ending == Ending::Loop || ending == Ending::TooMany ? QStringLiteral("Error") : QStringLiteral("Idle"));
        break;
    case Ending::Silence: {
        ReturnToken(UnitAddress);
        // The status line stays as the receive loop left it, not at the store's last record.
        const QString received = m_status;
        storeKept();
        if (m_status != received)
            status(received);
        break;
    }
    case Ending::NoLink:
        line(QStringLiteral("Command Cancelled"), false);
        storeKept();
        status(QStringLiteral("Idle"));
        break;
    case Ending::CommandFailed:
    case Ending::EarlierKept:
        storeKept();
        status(QStringLiteral("Idle"));
        break;
    case Ending::KeptFileFailed:
        if (m_holdsToken)
            ReturnToken(UnitAddress);
        storeKept();
        status(QStringLiteral("Error"));
        break;
    case Ending::Cancelled:
        // The token went back as the Cancel ended the conversation.
        line(kCancelledText);
        storeKept();
        status(QStringLiteral("Error"));
        break;
    }

    if (!m_badFile.close())
        fileFailure();
    if (!m_keptFile.close())
        fileFailure();
    // Everything received is in the database (or in zek.err) now, unless it
    // could not be stored: then Trans.txt keeps it for a later attempt.
    if (!m_pendingLeft)
        recordsStored();
    else
        line(keptText(m_pendingCount, m_pendingUntil, QString()));
    m_view.setAcceptingInput(true);
    ui::setBusyCursor(false);
    if (m_view.hangupWhenFinished()) {
        CloseLink();
        m_view.setHangupWhenFinished(false);
    }

    switch (ending) {
    case Ending::Abort:
        message(kAbortText, ui::Buttons::OK, ui::Icon::Exclamation, ui::NoTitle);
        break;
    case Ending::CommandFailed:
    case Ending::TokenOffers:
    case Ending::Silence:
        if (lineLost)
            ReportLineFailure(LineFailure::Lost);
        else if (ending == Ending::Silence)
            message(kTimeOutText, ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Error"));
        else
            message(kCommunicationsError, ui::Buttons::OK, ui::Icon::Exclamation, QString());
        break;
    case Ending::NoLink:
        if (Unattended())
            WriteJobLog(QStringLiteral("Command Cancelled"));
        ReportLineNotOpened();
        break;
    case Ending::Loop:
        message(kLoopText, ui::Buttons::OK, ui::Icon::Exclamation, kDownloadTitle);
        break;
    case Ending::TooMany:
        message(kTooManyText, ui::Buttons::OK, ui::Icon::Exclamation, kDownloadTitle);
        break;
    case Ending::Cancelled:
        if (Unattended())
            WriteJobLog(kCancelledText);
        break;
    default:
        break;
    }
    reportPending();
    reportFailures();
    if (m_badFlag)
        askAboutBadRecords();
}

void Conversation::reportPending()
{
    if (m_pendingLeft)
        message(keptText(m_pendingCount, m_pendingUntil, m_pendingReason), ui::Buttons::OK, ui::Icon::Exclamation,
                kDownloadTitle);
}

void Conversation::reportFailures()
{
    for (const QString &text : m_downloadFailures.reportTexts())
        message(text, ui::Buttons::OK, ui::Icon::Information, kDownloadTitle);
    for (const QString &text : m_storeFailures.reportTexts())
        message(text, ui::Buttons::OK, ui::Icon::None, ui::NoTitle);
    for (const QString &text : m_lookupFailures.reportTexts())
        message(text, ui::Buttons::OK, ui::Icon::None, ui::NoTitle);
    // A record already stored is harmless: only an unattended run notes it.
    if (Unattended()) {
        for (const QString &text : m_duplicates.reportTexts())
            WriteJobLog(text);
    }
}

} // namespace

TransDownloadResult RunTransDownload(TransDownloadView &view)
{
    Conversation conversation(view);
    return conversation.run();
}

void StoreKeptTransactions()
{
    QuietTransDownloadView none;
    Conversation conversation(none);
    conversation.storeEarlierOnly();
}

void ReportBadRecords()
{
    if (Unattended()) {
        WriteJobLog(kBadJobLine);
        return;
    }
    if (ui::msgBox(kBadQuestion, ui::Buttons::YesNo, ui::Icon::None, ui::NoTitle) == ui::Answer::Yes)
        ui::openInTextViewer(files::programPath(kBadFile));
}
