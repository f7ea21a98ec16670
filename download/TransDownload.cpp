#include "download/TransDownload.h"

#include "download/Events.h"
#include "download/TransactionRecord.h"
#include "download/TransactionStore.h"
#include "link/Frame.h"
#include "link/LinkControl.h"
#include "link/MessageTypes.h"
#include "link/Token.h"
#include "platform/db/Error.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "platform/vb/Win1252.h"
#include "shell/SharedProcedures.h"
#include "shell/SharedState.h"
#include "shell/SiteFiles.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <memory>
#include <vector>

namespace {

using Ending = TransDownloadResult::Ending;

const QString kBadFile = QStringLiteral("zek.err");
const QString kKeptFile = QStringLiteral("Trans.txt");
// Present from the start of a conversation until what it received is stored:
// found at the next start, it tells that Trans.txt holds records of a download
// that never reached the database.
const QString kUnfinishedMarker = QStringLiteral("Trans.pending");
// Longest time an acknowledged record may stay in the system's write cache.
constexpr qint64 kSyncIntervalMs = 1000;
const QString kDownloadTitle = QStringLiteral("Download");
const QString kErrorInDownloading = QStringLiteral("Error in Downloading");
const QString kCommunicationsError = QStringLiteral("Communications error");
const QString kAbortText =
    QStringLiteral("Transaction download terminated abnormally. All transaction data may not be saved.");
const QString kTimeOutText = QStringLiteral("Communications Time-Out");
const QString kBadQuestion = QStringLiteral(
    "Erroneous transaction data was detected and stored in the file ZEK.ERR. View Erroneous Data?");
const QString kBadJobLine =
    QStringLiteral("Erroneous transaction data was detected and stored in the file ZEK.ERR");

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
// CR LF after each. A file that fails is closed; its later writes fail too.
// Each line is handed to the system as it is written (a killed program loses
// none), and the file is flushed to disk at least once a second while lines
// come (a power cut loses at most the last second).
class RecordFile
{
public:
    bool create(const QString &path)
    {
        m_file.setFileName(path);
        m_sinceSync.start();
        return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    bool writeLine(const QString &text)
    {
        if (!m_file.isOpen())
            return false;
        const QByteArray bytes = vb::toWin1252(text) + "\r\n";
        if (m_file.write(bytes) != bytes.size() || !m_file.flush()) {
            m_file.close();
            return false;
        }
        m_unsynced = true;
        return syncIfDue();
    }
    // Flushes the lines written since the last flush to disk once a second has passed.
    bool syncIfDue()
    {
        if (!m_unsynced || !m_file.isOpen() || m_sinceSync.elapsed() < kSyncIntervalMs)
            return true;
        m_sinceSync.restart();
        m_unsynced = false;
        return files::syncFile(m_file.fileName());
    }
    bool close()
    {
        if (!m_file.isOpen())
            return true;
        const bool flushed = m_file.flush();
        m_file.close();
        return flushed;
    }

private:
    QFile m_file;
    QElapsedTimer m_sinceSync;
    bool m_unsynced = false;
};

class Conversation
{
public:
    explicit Conversation(TransDownloadView &view) : m_view(view) {}
    TransDownloadResult run();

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
    void fileFailure() { m_downloadFailures.add(kErrorInDownloading); }
    void writeBad(const QString &text)
    {
        m_badFlag = true;
        if (!m_badFile.writeLine(text))
            fileFailure();
    }

    Ending converse();
    void recoverUnfinished();
    void setUnfinished(bool unfinished);
    void storeKept();
    void finish(Ending ending);
    void reportFailures();

    TransDownloadView &m_view;
    TransDownloadResult m_result;
    QString m_status;   // the status line as last set
    bool m_details = false;
    bool m_all = false;
    std::vector<Kept> m_kept;
    int32_t m_failures = 0;
    bool m_badFlag = false;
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
    if (!m_badFile.create(files::programPath(kBadFile)))
        fileFailure();
    recoverUnfinished();
    if (!m_keptFile.create(files::programPath(kKeptFile)))
        fileFailure();
    setUnfinished(true);
    m_view.setAcceptingInput(false);
    finish(converse());
    return m_result;
}

void Conversation::recoverUnfinished()
{
    if (!files::exists(files::programPath(kUnfinishedMarker)))
        return;
    // An earlier conversation ended before it stored what the unit had sent;
    // the unit will not send those records again as new.
    QFile kept(files::programPath(kKeptFile));
    if (kept.open(QIODevice::ReadOnly)) {
        for (QByteArray bytes : kept.readAll().split('\n')) {
            if (bytes.endsWith('\r'))
                bytes.chop(1);
            const QString record = vb::fromWin1252(bytes);
            if (record.isEmpty())
                continue;
            // A line cut short by a power cut is kept aside like any bad record.
            if (Check_Transaction(record) && record.size() >= kShortestRecord) {
                m_kept.push_back({0, record});
            } else {
                ++m_result.bad;
                writeBad(record);
            }
        }
    }
    storeKept();
    m_result.recovered = m_result.stored;
    if (m_result.recovered > 0 || m_result.duplicates > 0)
        line(vb::Str(m_result.recovered) + QStringLiteral(" transactions of an interrupted download stored"));
}

void Conversation::setUnfinished(bool unfinished)
{
    const QString marker = files::programPath(kUnfinishedMarker);
    if (unfinished) {
        QFile file(marker);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        file.close();
        files::syncFile(marker);
        files::syncFolder(files::programFolder());
    } else if (files::exists(marker)) {
        QFile::remove(marker);
    }
}

Ending Conversation::converse()
{
    const int16_t command = m_all ? MessageType::AllTransactionsRequest : MessageType::NewTransactionsRequest;
    const int32_t silenceLimit = m_all ? kSilenceLimitAll : kSilenceLimit;
    int offersInARow = 0;

    for (;;) {
        status(QStringLiteral("Sending Command"));
        // ReturnToken leaves its own payload behind: the request is "x" every time.
        OutgoingPayload = QStringLiteral("x");
        const int16_t sent = SendCommand(UnitAddress, command, 1);
        if (sent == -1)
            return Ending::NoLink;
        if (sent != 1) {
            detail(QStringLiteral("Command Not Acknowledged"));
            if (++m_failures < kCommandTries) {
                ReturnToken(UnitAddress);
                continue;
            }
            return Ending::CommandFailed;
        }
        m_failures = 0;
        detail(QStringLiteral("Command Acknowledged"));

        for (;;) {
            status(m_failures > 5
                                 ? QStringLiteral("ZEK is scanning records, Please Wait...")
                                 : QStringLiteral("Receiving Transaction ")
                                       + QString::number(qint64(m_result.dataFrames) + 1));
            ReceivedPayload.clear();
            if (!m_keptFile.syncIfDue())
                fileFailure();
            const int16_t r = ReceiveFrame(1);
            if (m_details) {
                line(ReceivedFrame);
                line(r == 1 ? QStringLiteral("Acknowledged")
                            : r == 0 ? QStringLiteral("Not Acknowledged") : QStringLiteral("Waiting..."));
            } else if (ReceivedPayload.size() > 2) {
                line(ReceivedPayload);
            }

            if (r == 1 && ReceivedPayload == QLatin1String("Token")) {
                // The unit offers the token instead of data: ask again, a few times.
                if (++offersInARow > MaxTokenOfferRequests)
                    return Ending::TokenOffers;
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
                ++m_result.bad;
                writeBad(payload);
            } else if (payload.size() >= kShortestRecord) {
                m_kept.push_back({m_result.dataFrames, payload});
                if (!m_keptFile.writeLine(payload))
                    fileFailure();
            } else {
                ++m_result.dropped;
            }
        }
    }
}

void Conversation::storeKept()
{
    if (m_kept.empty())
        return;
    TransactionStore store = TransactionStore::forCurrentSite(m_lookupFailures);
    std::vector<size_t> storedNow;
    storedNow.reserve(m_kept.size());
    for (size_t i = 0; i < m_kept.size(); ++i) {
        const Kept &k = m_kept[i];
        status(QStringLiteral("Adding Transaction") + vb::Str(k.slot) + QStringLiteral(" to database"));
        const QString record = vb::Trim(k.record);
        const TransactionStore::Outcome outcome = store.store(record);
        switch (outcome.kind) {
        case TransactionStore::Outcome::Stored:
            storedNow.push_back(i);
            break;
        case TransactionStore::Outcome::Duplicate:
            ++m_result.duplicates;
            m_duplicates.add(QStringLiteral("Duplicate ") + SplitTransaction(record)[0]);
            break;
        case TransactionStore::Outcome::Refused:
            ++m_result.bad;
            m_storeFailures.add(outcome.reason);
            writeBad(k.record + QStringLiteral("  ; ") + outcome.reason);
            break;
        }
    }
    if (const std::optional<QString> failed = store.commit()) {
        // Nothing of this download reached the table: keep every record in zek.err.
        for (size_t i : storedNow) {
            m_storeFailures.add(*failed);
            ++m_result.bad;
            writeBad(m_kept[i].record + QStringLiteral("  ; ") + *failed);
        }
        storedNow.clear();
    }
    m_result.stored += int32_t(storedNow.size());
    m_kept.clear();
}

void Conversation::finish(Ending ending)
{
    m_result.ending = ending;
    switch (ending) {
    case Ending::EndOfData:
        ReturnToken(UnitAddress);
        Pause(1);
        storeKept();
        try {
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
        ReturnToken(UnitAddress);
        storeKept();
        status(QStringLiteral("Idle"));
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
        storeKept();
        status(QStringLiteral("Idle"));
        break;
    }

    if (!m_badFile.close())
        fileFailure();
    if (!m_keptFile.close())
        fileFailure();
    // Everything received is in the database (or in zek.err) now.
    setUnfinished(false);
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
        message(kCommunicationsError, ui::Buttons::OK, ui::Icon::Exclamation, QString());
        break;
    case Ending::Silence:
        message(kTimeOutText, ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Error"));
        break;
    case Ending::NoLink:
        if (Unattended())
            WriteJobLog(QStringLiteral("Command Cancelled"));
        break;
    default:
        break;
    }
    reportFailures();
    if (m_badFlag)
        ReportBadRecords();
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

void ReportBadRecords()
{
    if (Unattended()) {
        WriteJobLog(kBadJobLine);
        return;
    }
    if (ui::msgBox(kBadQuestion, ui::Buttons::YesNo, ui::Icon::None, ui::NoTitle) == ui::Answer::Yes)
        ui::openInTextViewer(files::programPath(kBadFile));
}
