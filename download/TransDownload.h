#pragma once
// The transaction download conversation with the unit, apart from its window:
// the request (new or all transactions), the receive loop, the endings, the
// record files Trans.txt and zek.err, the storage of what was received and
// the messages.
//
// Every good record the unit had acknowledged is stored, whatever ends the
// conversation; even a killed program or a power cut loses none: each record
// is on the disk in Trans.txt (the pending file) before it is acknowledged,
// as a bad one is in zek.err, and a record that cannot be written there whole
// is not acknowledged at all: the part written is taken off again, the
// conversation ends, says which file failed, and the unit keeps it. zek.err
// starts empty only once the operator has been asked about the bad records of
// the download before (the marker Trans.pending stays until then). A line of
// Trans.txt cut short (without its line end or some of its fields) is never
// stored as a transaction. Records that cannot be stored for a
// reason other than their own content (Trans.mdb locked by another program, a
// full disk) stay in Trans.txt, with the marker Trans.pending naming their
// site; a conversation, or the program's start, that finds them stores them
// first with that site's descriptions, and a conversation does not ask the
// unit for more while they cannot be stored; the records of a site whose
// database or profile is gone, or whose number went to a site added since,
// are stored without the descriptions it held, and the operator is told. The operator's Cancel ends
// the conversation at once, with what was received stored. Failures are
// gathered during the conversation and reported once each at its end (a
// message box, or jobs.log in an unattended run).

#include "download/FailureTally.h"

#include <QString>
#include <cstdint>

// What the conversation asks of its window.
class TransDownloadView
{
public:
    virtual ~TransDownloadView() = default;
    virtual bool showCommDetails() const = 0;      // "Show comm details"
    virtual bool downloadAll() const = 0;           // "Download entire ZEK memory"
    virtual bool hangupWhenFinished() const = 0;    // "Hangup when finished"
    virtual void setHangupWhenFinished(bool checked) = 0;
    // The status line, shown at once.
    virtual void setStatus(const QString &text) = 0;
    // A line of the conversation log; select makes it the selected line.
    virtual void addLine(const QString &text, bool select) = 0;
    // Off while the conversation runs: no buttons, menus or closing.
    virtual void setAcceptingInput(bool accepting) = 0;
    // Whether the operator has pressed Cancel during the conversation.
    virtual bool cancelRequested() const { return false; }
};

// A view that shows nothing and asks for the defaults: for a store that runs
// without a conversation (at start-up).
class QuietTransDownloadView : public TransDownloadView
{
public:
    bool showCommDetails() const override { return false; }
    bool downloadAll() const override { return false; }
    bool hangupWhenFinished() const override { return false; }
    void setHangupWhenFinished(bool) override {}
    void setStatus(const QString &) override {}
    void addLine(const QString &, bool) override {}
    void setAcceptingInput(bool) override {}
};

struct TransDownloadResult
{
    enum class Ending {
        NoLink,          // the line could not be opened
        CommandFailed,   // the request was not acknowledged three times
        EndOfData,       // the unit's end frame (53)
        Abort,           // the unit aborted (54)
        Stop,            // the unit stopped (52)
        Token,           // the unit passed the token (99)
        Silence,         // 20 (40) failed receives in a row
        TokenOffers,     // the unit kept offering the token instead of data
        EarlierKept,     // an earlier download's records could not be stored yet: nothing asked
        KeptFileFailed,  // a received record could not be kept in Trans.txt: not acknowledged
        Loop,            // the unit sent its records over again
        TooMany,         // more records than TransactionRecordLimit: the one past it not acknowledged
        Cancelled,       // the operator's Cancel
    };
    Ending ending = Ending::NoLink;
    int32_t dataFrames = 0;   // good frames that were not control frames
    int32_t stored = 0;       // rows added to Transactions
    int32_t duplicates = 0;   // records already stored
    int32_t bad = 0;          // records written to zek.err
    int32_t dropped = 0;      // good records of 10 characters or fewer
    int32_t recovered = 0;    // of stored: records an interrupted earlier download had left in Trans.txt
    int32_t kept = 0;         // records left in Trans.txt, to be stored when Trans.mdb can be written
};

// Re-requests after the unit offered the token instead of data, in a row.
inline constexpr int MaxTokenOfferRequests = 3;
// Distinct records of one download that no unit sends: the count of data
// frames a download was ever made to hold. A record past it, and a run of
// records received again that is a unit sending its records over again
// (RecordWatch), end the download as an error, with what was received
// stored.
inline constexpr int32_t TransactionRecordLimit = 32000;

// Runs one conversation: "Begin Transfer". Uses the current site, the link
// and the program folder.
TransDownloadResult RunTransDownload(TransDownloadView &view);

// Stores the records an earlier download left in Trans.txt, if any, with the
// descriptions of the site they came from (the program's start runs it).
// Reports as a conversation does.
void StoreKeptTransactions();

// Tells the operator that bad records were kept in zek.err and, when asked
// to, opens that file in the text viewer. In an unattended run it only writes
// its line to jobs.log.
void ReportBadRecords();
