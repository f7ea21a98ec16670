#include "link/Records.h"

#include "link/Frame.h"
#include "link/LinkControl.h"
#include "link/LinkHooks.h"
#include "link/LinkPort.h"
#include "link/LinkProgress.h"
#include "link/MessageTypes.h"
#include "link/Token.h"
#include "platform/serial/LinkClock.h"
#include "state/SharedState.h"

#include <QStringList>
#include <algorithm>

namespace {

constexpr int kMaxFields = 100;
// Position of the Security Number (the PIN) in a Driver record.
constexpr int kDriverPinField = 3;
// How often one single send takes the token again after the unit interrupted it.
constexpr int kMaxTokenRetakes = 5;

// Whether the first frame of the pair now being sent was acknowledged.
bool g_pairFirstAcked = true;

void logTry(int16_t result)
{
    WriteCommLog(QStringLiteral("From ZEK -->PC: Z = ") + QString::number(result));
}

void logRecord(int16_t type)
{
    WriteCommLog(QStringLiteral("From PC -->ZEK: ") + CommLogPayload(type, OutgoingPayload));
}

void showConfig()
{
    if (linkHooks().showConfig)
        linkHooks().showConfig();
}

// No token came. A line lost is told as such, not as a silent unit; a line
// that is not open at all was told by whoever could not open it.
void tokenNotReceived()
{
    if (LineLost())
        ReportLineFailure(LineFailure::Lost);
    else if (MSComm1().portOpen())
        LinkMessage(QStringLiteral("Token was not received, ZEK Not Responding"), LinkIcon::Warning);
    linkprogress::hide();
}

void zekBusy()
{
    LinkMessage(QStringLiteral("ZEK Is Busy!"), LinkIcon::Warning);
    CloseLink();
}

} // namespace

// A direct line is closed after each interactive send or read; a modem line
// stays up when the operator unchecked "Hangup Line After each Transmission".
void ApplyHangUpRule()
{
    const bool hangUpChecked = linkHooks().hangUpChecked ? linkHooks().hangUpChecked() : true;
    if (ConnectionType.toUpper() == QLatin1String("MODEM") && !hangUpChecked)
        return;
    CloseLink();
}

QString RecordPayload(int count)
{
    QString payload;
    for (int i = 1; i <= qMin(count, kMaxFields); ++i) {
        if (i > 1)
            payload += QLatin1Char(',');
        payload += RecordFields[size_t(i)];
    }
    return payload;
}

QString CommLogPayload(int16_t type, const QString &payload)
{
    if (type != MessageType::DriverRecord)
        return payload;
    QStringList fields = payload.split(QLatin1Char(','));
    // "-" tells the unit to keep its PIN: nothing to hide.
    if (fields.size() >= kDriverPinField && fields[kDriverPinField - 1] != QLatin1String("-"))
        fields[kDriverPinField - 1] = QStringLiteral("****");
    return fields.join(QLatin1Char(','));
}

bool TakeBatchToken()
{
    switch (GetToken()) {
    case -1:
        // A run the operator cancelled ends without a word.
        if (LinkWaitCancelled())
            linkprogress::hide();
        else
            tokenNotReceived();
        return false;
    case 0:
        zekBusy();
        return false;
    default:
        return true;
    }
}

bool SendFieldsInBatch(int16_t addressOffset, int16_t type, int16_t count, const Acknowledged &acknowledged)
{
    if (!TakeBatchToken())
        return false;
    OutgoingPayload = RecordPayload(count);
    AckTimeout = 1;
    logRecord(type);
    for (int attempt = 1; attempt <= 20; ++attempt) {
        const int16_t r = SendFrame(int16_t(UnitAddress + addressOffset), type,
                                    int16_t(OutgoingPayload.size()));
        logTry(r);
        if (r == 1) {
            // The two 10 ms waits count from the acknowledgement: noting what
            // the unit took is done within them, so the office is back on the
            // line as soon as the prescribed waits let it (at least one turn of
            // the event loop each, as before).
            serial::LinkClock &clock = serial::LinkClock::instance();
            const qint64 ackedAt = clock.now();
            if (acknowledged)
                acknowledged();
            Delay(int(std::max<qint64>(ackedAt + 10 - clock.now(), 1)));
            Delay(int(std::max<qint64>(ackedAt + 20 - clock.now(), 1)));
            return true;
        }
        if (LinkWaitCancelled())
            break;
        if (attempt == 11)
            AckTimeout = 2;
    }
    Delay(10);
    return false;
}

bool SendFields(int16_t addressOffset, int16_t type, int16_t count, const Acknowledged &acknowledged)
{
    const int16_t address = int16_t(UnitAddress + addressOffset);
    linkprogress::show();
    linkprogress::setLabel(QStringLiteral("Sending Configuration\r"));
    if (!OpenLink()) {
        linkprogress::hide();
        ReportLineNotOpened();
        return false;
    }

    const QString payload = RecordPayload(count);
    OutgoingPayload = payload;
    linkprogress::setMaximum(100);

    bool needToken = true;
    if (TokenMode == 2) {
        linkprogress::setValue(50);
        needToken = false;
    } else {
        linkprogress::setValue(0);
        linkprogress::setLabel(QStringLiteral("Transmitting Data...\r"));
    }

    bool acked = false;
    bool tokenLost = false;   // the unit kept interrupting: it has the token now
    bool cancelled = false;   // the operator's Cancel: no further try
    int retakes = 0;
    for (;;) {
        if (needToken) {
            switch (GetToken()) {
            case -1:
                // A send the operator cancelled ends without a word.
                if (LinkWaitCancelled())
                    linkprogress::hide();
                else
                    tokenNotReceived();
                g_pairFirstAcked = true;
                ApplyHangUpRule();
                return false;
            case 0:
                zekBusy();
                linkprogress::hide();
                g_pairFirstAcked = true;
                return false;
            default:
                break;
            }
        }
        OutgoingPayload = payload;
        AckTimeout = 1;
        logRecord(type);
        bool interrupted = false;
        for (int attempt = 1; attempt <= 40; ++attempt) {
            const int16_t r = SendFrame(address, type, int16_t(payload.size()));
            logTry(r);
            if (UnitSending) {
                interrupted = true;
                break;
            }
            if (r == 1) {
                linkprogress::setValue(60);
                acked = true;
                if (acknowledged)
                    acknowledged();
                break;
            }
            if (LinkWaitCancelled()) {
                cancelled = true;
                break;
            }
            if (attempt == 21)
                AckTimeout = 2;
            linkprogress::setValue(r == -1 ? 10 : 0);
            if (attempt < 40)
                Delay(100);
        }
        if (!interrupted)
            break;
        // The unit spoke first: take the token again, a bounded number of times.
        if (++retakes > kMaxTokenRetakes) {
            tokenLost = true;
            break;
        }
        needToken = true;
    }

    Delay(10);
    serial::LinkClock::instance().waitYielding(0);

    const auto reportFailure = [] {
        linkprogress::append(QStringLiteral("Transmit unsuccessful\r"));
        LinkMessage(QStringLiteral("Communication Error, ZEK not acknowledging"), LinkIcon::Warning);
        showConfig();
        linkprogress::hide();
    };
    if (tokenLost) {
        // Without the token nothing more may go out: neither the pair's second
        // frame nor a hand-back.
        g_pairFirstAcked = true;
        linkprogress::setValue(100);
        reportFailure();
        ApplyHangUpRule();
        return false;
    }
    if (cancelled) {
        // The office holds the token: it goes back once, and nothing else is said.
        g_pairFirstAcked = true;
        OutgoingPayload = QStringLiteral("Token");
        SendFrame(address, MessageType::TokenPass, 5);
        linkprogress::hide();
        showConfig();
        ApplyHangUpRule();
        return false;
    }

    if (TokenMode == 1) {
        // The pair's second frame hands the token back and reports the outcome.
        g_pairFirstAcked = acked;
        return true;
    }
    const bool success = acked && (TokenMode != 2 || g_pairFirstAcked);
    g_pairFirstAcked = true;

    OutgoingPayload = QStringLiteral("Token");
    for (int attempt = 0; attempt < 3; ++attempt) {
        Pause(0.5f);
        if (SendFrame(address, MessageType::TokenPass, 5) == 1)
            break;
    }
    linkprogress::setValue(100);

    bool result = false;
    if (success) {
        if (TransmitAllActive)
            return true;
        LinkMessage(QStringLiteral("Data was transmitted successfully"), LinkIcon::Information);
        showConfig();
        linkprogress::hide();
        result = true;
    } else {
        reportFailure();
        result = false;
    }
    ApplyHangUpRule();
    return result;
}

bool PairFirstFrameAcknowledged()
{
    return g_pairFirstAcked;
}

int16_t ReadRecord(int16_t address, int16_t type, int64_t key)
{
    if (!OpenLink()) {
        ReportLineNotOpened();
        return 0;
    }
    linkprogress::setMaximum(100);
    linkprogress::setValue(0);
    linkprogress::show();
    linkprogress::setLabel(QStringLiteral("Reading Record\r"));
    OutgoingPayload = QString::number(key);

    // The operator's Cancel ends the read without a word; the token, if the
    // office holds it, goes back once.
    const auto cancelled = [address] {
        if (!LinkWaitCancelled())
            return false;
        if (TokenTakenAtLastCommand())
            ReturnToken(address);
        linkprogress::hide();
        ApplyHangUpRule();
        return true;
    };

    bool sent = false;
    for (int attempt = 0; attempt < 4 && !sent && !LinkWaitCancelled(); ++attempt)
        sent = SendCommand(address, type, int16_t(OutgoingPayload.size())) == 1;
    if (!sent) {
        if (cancelled())
            return 0;
        LinkMessage(QStringLiteral("Data Transmission Error"), LinkIcon::None, true);
        linkprogress::hide();
        return 0;
    }

    linkprogress::append(QStringLiteral("Receiving table data\r"));
    serial::LinkClock &clock = serial::LinkClock::instance();
    const qint64 start = clock.now();
    int16_t result = 0;
    while (clock.now() - start < 1500) {
        const int16_t r = ReceiveFrame(1);
        if (r == 1) {
            if (ReceivedType != MessageType::RecordReply)
                continue;
            if (ReceivedPayload != QLatin1String("-")) {
                const int16_t fields = SplitPayload();
                linkprogress::setValue(100);
                ReturnToken(UnitAddress);
                LinkMessage(QStringLiteral("Record Received"), LinkIcon::Information);
                result = fields;
            } else {
                ReturnToken(UnitAddress);
                LinkMessage(QStringLiteral("This record does not exist in the ZEK"),
                            LinkIcon::Information);
                result = ReadRecordAbsent;
            }
            break;
        }
        if (cancelled())
            return 0;
        if (r == -1)
            LinkMessage(QStringLiteral("Request timed out..."), LinkIcon::Information);
        else
            LinkMessage(QStringLiteral("Communication Error"), LinkIcon::Warning);
        result = 0;
        // A line that went away fails every receive at once, without the clock
        // moving: nothing more can come.
        if (!MSComm1().portOpen())
            break;
    }
    linkprogress::hide();
    ApplyHangUpRule();
    return result;
}

int16_t SplitPayload()
{
    ReceivedPayload += QLatin1Char(',');
    for (int i = 1; i <= kMaxFields; ++i)
        RecordFields[size_t(i)].clear();
    int count = 0;
    qsizetype from = 0;
    const QString &payload = ReceivedPayload;
    for (qsizetype i = 0; i < payload.size(); ++i) {
        if (payload[i] != QLatin1Char(','))
            continue;
        if (count < kMaxFields)
            RecordFields[size_t(++count)] = payload.mid(from, i - from);
        from = i + 1;
    }
    return int16_t(count);
}
