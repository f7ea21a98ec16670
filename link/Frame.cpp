#include "link/Frame.h"

#include "link/LinkControl.h"
#include "link/LinkPort.h"
#include "link/MessageTypes.h"
#include "platform/files/OutputFile.h"
#include "platform/serial/LinkClock.h"
#include "platform/serial/Win1252.h"
#include "state/CommandSite.h"
#include "state/SharedState.h"

#include <QVarLengthArray>
#include <algorithm>

namespace {

using serial::LinkClock;

// Poll step while waiting on the line, in milliseconds.
constexpr qint64 kPollStepMs = 1;

void appendTwoDigits(QString &out, int n)
{
    n = ((n % 100) + 100) % 100;
    out += QChar('0' + n / 10);
    out += QChar('0' + n % 10);
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

int digitValue(QChar c)
{
    return isDigit(c) ? c.unicode() - '0' : 0;
}

int twoDigitValue(QStringView s, int at)
{
    return digitValue(s[at]) * 10 + digitValue(s[at + 1]);
}

// One character from the port, or nothing when none is waiting. Throws
// CommError when the port is closed or fails.
bool readChar(serial::CommControl &port, QChar &c)
{
    const std::optional<QChar> next = port.inputChar();
    if (!next)
        return false;
    c = *next;
    return true;
}

// The one-byte answer to a frame, made once: a line of short frames is
// answered as fast as it is read.
const QByteArray &answerBytes(char answer)
{
    static const QByteArray ack(1, AckChar);
    static const QByteArray nak(1, NakChar);
    return answer == AckChar ? ack : nak;
}

// The frame's text in place of the last one's, without a new text while
// nothing else holds the last.
void keepFrame(QStringView frame)
{
    ReceivedFrame.resize(frame.size());
    std::copy(frame.begin(), frame.end(), ReceivedFrame.begin());
}

} // namespace

int FrameChecksum(const QByteArray &bytes)
{
    unsigned sum = 0;
    for (char b : bytes)
        sum += quint8(b);
    return int(sum % 256);
}

QString BuildFrame(int address, int type, const QString &payload)
{
    QString frame;
    frame.reserve(payload.size() + MinFrameLength);
    frame += QLatin1Char('^');
    appendTwoDigits(frame, address);
    frame += QLatin1Char(',');
    appendTwoDigits(frame, type);
    frame += QLatin1Char(',');
    frame += payload;
    frame += QLatin1Char(',');
    const int sum = FrameChecksum(serial::toWin1252(QStringView(frame).sliced(1).toString()));
    frame += QChar('0' + sum / 100);
    appendTwoDigits(frame, sum);
    frame += QLatin1Char('~');
    return frame;
}

bool IsGoodFrame(QStringView frame)
{
    const qsizetype n = frame.size();
    if (n < MinFrameLength || n > MaxFrameLength)
        return false;
    if (frame[0] != QLatin1Char('^') || frame[n - 1] != QLatin1Char('~'))
        return false;
    if (!isDigit(frame[1]) || !isDigit(frame[2]) || !isDigit(frame[4]) || !isDigit(frame[5]))
        return false;
    if (frame[3] != QLatin1Char(',') || frame[6] != QLatin1Char(',')
        || frame[n - 5] != QLatin1Char(','))
        return false;
    const int stated = digitValue(frame[n - 4]) * 100 + digitValue(frame[n - 3]) * 10
        + digitValue(frame[n - 2]);
    return stated == FrameChecksum(serial::toWin1252(frame.sliced(1, n - 5)));
}

int16_t SendFrame(int16_t address, int16_t type, int16_t count)
{
    // Whatever a frame asks or carries goes to the unit the site's row names
    // now; the token goes back to whichever unit holds the line.
    if (type != MessageType::TokenPass)
        CheckCommandSite();
    UnitSending = false;
    serial::CommControl &port = MSComm1();
    LinkClock &clock = LinkClock::instance();
    try {
        port.setInBufferCount(0);
        port.output(BuildFrame(address, type, OutgoingPayload.left(qMax<int>(count, 0))));

        int16_t result = -1;
        const qint64 deadline = clock.now() + qint64(AckTimeout) * 1000;
        clock.pollUntil(deadline, [&] {
            QChar c;
            while (readChar(port, c)) {
                switch (c.unicode()) {
                case '*': result = 0; return true;
                case '^': UnitSending = true; result = 0; return true;
                case AckChar: result = 1; return true;
                case NakChar: result = 0; return true;
                default: break;
                }
            }
            return false;
        }, LinkClock::Wait::Blocking, kPollStepMs);
        return result;
    } catch (const serial::CommError &) {
        // The port is closed or its device is gone: no answer can come.
        return -1;
    }
}

namespace {

int16_t receiveFrame(int16_t ackMode, const std::function<bool()> *keep)
{
    serial::CommControl &port = MSComm1();
    LinkClock &clock = LinkClock::instance();
    const qint64 perChar = LongReceiveTimeout == 1 ? 10000 : 4000;

    // The characters gather here; the frame's text is written once, at its end.
    QVarLengthArray<QChar, 256> chars;
    bool inside = false;
    int noise = 0;      // characters read before the first "^"
    int inFrame = 0;    // characters read after it, dropped ones included
    try {
        for (;;) {
            // A character already waiting is taken without starting a wait.
            // The operator's Cancel ends the wait as the time-out does.
            QChar c;
            bool cancelled = false;
            // A Cancel is looked at before each character, so that a frame
            // begun after it is never read whole and answered.
            const bool arrived = (!(cancelled = LinkWaitCancelled()) && readChar(port, c))
                || (!cancelled
                    && clock.pollUntil(clock.now() + perChar, [&] {
                           return (cancelled = LinkWaitCancelled()) || readChar(port, c);
                       }, LinkClock::Wait::Yielding, kPollStepMs)
                    && !cancelled);
            if (!arrived) {
                ReceivedFrame.clear();
                return -1;
            }
            if (!inside) {
                if (c == QLatin1Char('^')) {
                    inside = true;
                    chars.append(c);
                    inFrame = 1;
                } else if (++noise >= MaxFrameLength) {
                    // A line that only ever carries noise must not hold the caller.
                    ReceivedFrame.clear();
                    return -1;
                }
                continue;
            }
            if (++inFrame > MaxFrameLength) {
                // Too long to be a frame: answer it as a bad one.
                break;
            }
            if (c.unicode() < 32)
                continue;
            chars.append(c);
            if (c == QLatin1Char('~'))
                break;
        }

        const QStringView frame(chars.constData(), chars.size());
        if (!IsGoodFrame(frame)) {
            if (ackMode == 1)
                port.outputBytes(answerBytes(NakChar));
            keepFrame(frame);
            return 0;
        }
        ReceivedAddress = int16_t(twoDigitValue(frame, 1));
        ReceivedType = int16_t(twoDigitValue(frame, 4));
        ReceivedPayload = frame.sliced(7, frame.size() - MinFrameLength).toString();
        keepFrame(frame);
        if (keep && !(*keep)()) {
            port.outputBytes(answerBytes(NakChar));
            return 0;
        }
        if (ackMode == 1)
            port.outputBytes(answerBytes(AckChar));
        return 1;
    } catch (const serial::CommError &) {
        ReceivedFrame.clear();
        return -1;
    }
}

} // namespace

int16_t ReceiveFrame(int16_t ackMode)
{
    return receiveFrame(ackMode, nullptr);
}

int16_t ReceiveFrame(const std::function<bool()> &keep)
{
    return receiveFrame(1, &keep);
}

void WriteCommLog(const QString &text)
{
    if (CommLogPath.isEmpty())
        return;
    files::appendToFile(CommLogPath, serial::toWin1252(text) + "\r\n");
}
