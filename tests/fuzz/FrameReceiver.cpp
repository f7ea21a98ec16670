// The frame receiver over bytes from the line, received all at once and then
// in pieces on a virtual clock: the first four bytes choose how the line
// splits the rest, and whether pieces may come later than the receiver's
// time-out. Properties:
//  - a call ends with exactly one answer: ACK for a good frame, NAK for a bad
//    one, nothing for a time-out; every call reads at least one byte or ends
//    the line's input with a time-out;
//  - a frame is good exactly when the target reads it as one: "^", two
//    digits, ",", two digits, ",", the payload, ",", three checksum
//    characters and "~", at least 12 and at most 2048 characters, the
//    checksum (a character that is no digit reads as 0) the sum of the
//    characters from the second through the comma before it, modulo 256;
//    a good frame gives the address, type and payload the target cuts from
//    it;
//  - a bad frame leaves the last good frame's parts in place;
//  - pieces arriving close together give the same frames as all the bytes at
//    once: a frame does not depend on where the line splits it;
//  - a frame the target builds itself from the input's first bytes (its
//    address, type and printable payload, the checksum summed here) is
//    received as good, acknowledged, with those parts; so is that frame
//    with its payload drawn out to the longest frame, 2048 characters,
//    while one character more is a bad frame.

#include "link/Frame.h"
#include "link/LinkPort.h"
#include "link/MessageTypes.h"
#include "platform/serial/LinkClock.h"
#include "platform/serial/MemoryLine.h"
#include "platform/serial/Win1252.h"
#include "state/SharedState.h"
#include "tests/fuzz/FuzzSupport.h"

#include <memory>

namespace {

struct Line {
    serial::VirtualClock clock{1'000'000};
    serial::ScopedLinkClock scoped{clock};
    std::shared_ptr<serial::MemoryLine> line = std::make_shared<serial::MemoryLine>();
    std::shared_ptr<qint64> unsent = std::make_shared<qint64>(0);   // bytes of pieces still to come

    // Bytes the receiver has yet to read.
    qint64 left() const { return line->farEnd().pending() + *unsent; }
};

Line &line()
{
    static Line *l = [] {
        fuzz::ensureApplication();
        auto *made = new Line;
        std::shared_ptr<serial::MemoryLine> memory = made->line;
        serial::CommControl::setLineFactory(
            [memory](int) -> std::shared_ptr<serial::SerialLine> { return memory; });
        MSComm1().setCommPort(1);
        MSComm1().setPortOpen(true);
        return made;
    }();
    return *l;
}

// A frame as the target reads it.
struct Reading {
    bool good = false;
    int address = 0;
    int type = 0;
    QString payload;
};

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

constexpr qsizetype kShortest = 12, kLongest = 2048;

Reading ownReading(const QString &frame)
{
    Reading r;
    const qsizetype n = frame.size();
    if (n < kShortest || n > kLongest || frame[0] != QLatin1Char('^') || frame[n - 1] != QLatin1Char('~'))
        return r;
    for (qsizetype at : {1, 2, 4, 5})
        if (!isDigit(frame[at]))
            return r;
    if (frame[3] != QLatin1Char(',') || frame[6] != QLatin1Char(',') || frame[n - 5] != QLatin1Char(','))
        return r;
    int sum = 0;
    for (char c : serial::toWin1252(frame.mid(1, n - 5)))
        sum += uint8_t(c);
    int stated = 0;
    for (qsizetype at = n - 4; at < n - 1; ++at)
        stated = stated * 10 + (isDigit(frame[at]) ? frame[at].digitValue() : 0);
    r.good = stated == sum % 256;
    r.address = frame.mid(1, 2).toInt();
    r.type = frame.mid(4, 2).toInt();
    r.payload = frame.mid(7, n - kShortest);
    return r;
}

// Receives until the line is quiet, checking each call. Gives each call's
// result and frame, one line a call (a frame holds no control character).
QString receiveAll(Line &l)
{
    static const QByteArray ack(1, char(AckChar));
    static const QByteArray nak(1, char(NakChar));
    QString out;
    out.reserve(2 * l.left() + 64);
    serial::MemoryPeer &peer = l.line->farEnd();
    peer.takeWritten();
    for (;;) {
        const qint64 before = l.left();
        const int16_t lastAddress = ReceivedAddress;
        const int16_t lastType = ReceivedType;
        const QString lastPayload = ReceivedPayload;
        // The answers gather on the line: a call's answer is what it added.
        const qsizetype written = peer.written().size();

        const int16_t r = ReceiveFrame(1);
        const QByteArrayView answer = QByteArrayView(peer.written()).sliced(written);
        if (r == 1) {
            const Reading own = ownReading(ReceivedFrame);
            FUZZ_CHECK(answer == ack, ReceivedFrame);
            FUZZ_CHECK(own.good, ReceivedFrame);
            FUZZ_CHECK(ReceivedAddress == own.address && ReceivedType == own.type && ReceivedPayload == own.payload,
                       ReceivedFrame + QStringLiteral(" gave %1 %2 ").arg(ReceivedAddress).arg(ReceivedType)
                           + ReceivedPayload);
            for (QChar c : ReceivedFrame)
                FUZZ_CHECK(c.unicode() >= 32, ReceivedFrame);
        } else if (r == 0) {
            FUZZ_CHECK(answer == nak, ReceivedFrame);
            FUZZ_CHECK(!ownReading(ReceivedFrame).good, ReceivedFrame);
            FUZZ_CHECK(ReceivedFrame.startsWith(QLatin1Char('^')), ReceivedFrame);
            FUZZ_CHECK(ReceivedAddress == lastAddress && ReceivedType == lastType && ReceivedPayload == lastPayload,
                       ReceivedFrame);
        } else {
            FUZZ_CHECK(r == -1, QString::number(r));
            FUZZ_CHECK(answer.isEmpty(), QString());
            FUZZ_CHECK(ReceivedFrame.isEmpty(), QString());
            FUZZ_CHECK(ReceivedAddress == lastAddress && ReceivedType == lastType && ReceivedPayload == lastPayload,
                       QString());
        }
        out += QChar(u'1' + r);
        out += ReceivedFrame;
        out += QLatin1Char('\n');
        const qint64 after = l.left();
        if (r == -1 && after == 0)
            return out;
        // A frame, good or bad, is read off the line: no call spins on nothing.
        FUZZ_CHECK(after < before || r == -1, QString::number(before));
    }
}

// A small generator for the split points, seeded by the input.
struct Splitter {
    uint32_t state;
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// Hands the bytes to the line in pieces: each piece 1 to 64 bytes, 0 to 9 ms
// after the previous one, and (when long gaps are allowed) sometimes after
// more than the receiver's time-out.
void deliver(Line &l, const QByteArray &bytes, uint32_t seed, bool longGaps)
{
    Splitter split{seed | 1};
    qint64 when = l.clock.now();
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype n = qMin<qsizetype>(1 + split.next() % 64, bytes.size() - at);
        const uint32_t gap = split.next();
        when += (longGaps && gap % 16 == 0) ? 4001 + gap % 7000 : gap % 10;
        std::shared_ptr<serial::MemoryLine> memory = l.line;
        std::shared_ptr<qint64> unsent = l.unsent;
        const QByteArray piece = bytes.mid(at, n);
        *unsent += n;
        l.clock.at(when, [memory, unsent, piece] {
            *unsent -= piece.size();
            memory->farEnd().send(piece);
        });
        at += n;
    }
}

void reset(Line &l)
{
    l.line->discardInput();
    l.line->farEnd().takeWritten();
    *l.unsent = 0;
    ReceivedFrame.clear();
    ReceivedPayload = QStringLiteral("previous");
    ReceivedAddress = 12;
    ReceivedType = 34;
    LongReceiveTimeout = 0;
}

void checkOwnFrame(Line &l, const QByteArray &input)
{
    const int address = input.isEmpty() ? 0 : uint8_t(input[0]) % 100;
    const int type = input.size() < 2 ? 2 : uint8_t(input[1]) % 100;
    QByteArray payload = input.mid(2, 64);
    payload.removeIf([](char c) { return uint8_t(c) < 32 || c == '^' || c == '~'; });
    const QByteArray frame = fuzz::unitFrame(address, type, payload);
    reset(l);
    l.line->farEnd().send(frame);
    const int16_t r = ReceiveFrame(1);
    const QString what = QString::fromLatin1(frame.toPercentEncoding());
    FUZZ_CHECK(r == 1, what);
    FUZZ_CHECK(l.line->farEnd().takeWritten() == QByteArray(1, char(AckChar)), what);
    FUZZ_CHECK(ReceivedAddress == address && ReceivedType == type, what);
    FUZZ_CHECK(ReceivedPayload == serial::fromWin1252(payload), what + QStringLiteral(" gave ") + ReceivedPayload);

    // The same payload repeated up to the longest frame, and one past it.
    const QByteArray unit = payload.isEmpty() ? QByteArray("0") : payload;
    for (const qsizetype length : {kLongest, kLongest + 1}) {
        const QByteArray longPayload = unit.repeated(length / unit.size() + 1).left(length - kShortest);
        const QByteArray longFrame = fuzz::unitFrame(address, type, longPayload);
        reset(l);
        l.line->farEnd().send(longFrame);
        const int16_t got = ReceiveFrame(1);
        const QString which = QStringLiteral("a frame of %1 characters").arg(longFrame.size());
        const QByteArray answer = l.line->farEnd().takeWritten();
        if (length == kLongest) {
            FUZZ_CHECK(got == 1 && answer == QByteArray(1, char(AckChar)), which);
            FUZZ_CHECK(ReceivedPayload == serial::fromWin1252(longPayload), which);
        } else {
            FUZZ_CHECK(got == 0 && answer == QByteArray(1, char(NakChar)), which);
        }
        // Whatever a refused frame left on the line goes with it.
        l.line->discardInput();
    }
}

} // namespace

ZEK_FUZZ_TARGET(data, size)
{
    Line &l = line();
    fuzz::Choices in(fuzz::bytes(data, size));
    uint32_t seed = 0;
    for (int i = 0; i < 4; ++i)
        seed = (seed << 8) | in.byte();
    const QByteArray bytes = in.rest();

    reset(l);
    l.line->farEnd().send(bytes);
    const QString whole = receiveAll(l);

    // The same bytes in pieces: close together they give the same frames;
    // with gaps longer than the time-out (the seed's top bit) only each call
    // is checked.
    checkOwnFrame(l, bytes);

    const bool longGaps = seed & 0x80000000u;
    reset(l);
    deliver(l, bytes, seed, longGaps);
    const QString pieces = receiveAll(l);
    if (!longGaps)
        FUZZ_CHECK(whole == pieces, QString::number(whole.count(QLatin1Char('\n'))) + QLatin1Char('/')
                                        + QString::number(pieces.count(QLatin1Char('\n'))));
}
