#pragma once
// A site unit as the office program meets it on the line, for tests. It reads
// what the office writes, answers its frames, offers the token, and does
// whatever the test scripted: rejects, "*", a frame of its own instead of an
// answer, busy notices, record replies, silence, noise, half frames and bad
// checksums.
//
// Its frame code is its own (nothing from link/), so a fault in the office's
// checksum or layout cannot cancel itself out.
//
// Time: the emulator acts through a UnitTransport, which gives it a clock and
// the line. Over the in-memory line (MemoryUnit) it runs on the virtual link
// clock: everything the unit does happens inside the office's waits, at exact
// virtual times. Over a pseudo-terminal (PtyUnit) it runs in real time on a
// thread of its own.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace unitemu {

// ---- The unit's frame code --------------------------------------------------

inline constexpr char ACK = 6;
inline constexpr char NAK = 21;

// "^AA,TT,payload,CCC~" with the checksum over the bytes after "^" up to and
// including the last comma.
QByteArray frame(int address, int type, const QByteArray &payload);
// The same frame with its checksum off by one.
QByteArray badChecksumFrame(int address, int type, const QByteArray &payload);
// "^" body checksum "~" for a body given whole (address to last comma), for
// frames whose layout is off on purpose.
QByteArray rawFrame(const QByteArray &body);
// The token offer "^00,99,Token,087~".
QByteArray tokenOffer();
// The busy notice: a type 98 frame from address 00.
QByteArray busyNotice();
// A record reply (type 02 from address 00); "-" when the unit has no such record.
QByteArray recordReply(const QByteArray &payload);

// One frame the office wrote, as the unit read it.
struct OfficeFrame {
    QByteArray raw;          // "^" to "~"
    int address = -1;        // -1 when the positions hold no number
    int type = -1;
    QByteArray payload;
    bool checksumOk = false;
    qint64 at = 0;           // transport time when its "~" arrived
};

// ---- Scripting ---------------------------------------------------------------

// What the unit does with the next office frame that matches: a list of steps
// run in order, each after its own delay.
class Reaction {
public:
    // Steps. Each runs `gap` ms after the previous one (the emulator's default
    // gap unless after() set another for this step).
    Reaction &ack();
    Reaction &nak();
    Reaction &refuse();                  // "*"
    Reaction &interrupt();               // a lone "^"
    Reaction &send(const QByteArray &bytes);
    Reaction &sendFrame(int address, int type, const QByteArray &payload);
    Reaction &reply(const QByteArray &payload) { return send(recordReply(payload)); }
    Reaction &offer() { return send(tokenOffer()); }
    Reaction &busy() { return send(busyNotice()); }
    // The following steps wait until the office has acknowledged what was sent.
    Reaction &awaitAck();
    // The next step runs ms after the previous one instead of the default gap.
    Reaction &after(qint64 ms);
    // No answer at all (a reaction with no steps).
    Reaction &silent() { return *this; }

    // How many matching frames this reaction serves (1 unless set); always()
    // for every one.
    Reaction &times(int n);
    Reaction &always();

private:
    friend class UnitEmulator;
    struct Step {
        enum Kind { Send, AwaitAck } kind = Send;
        QByteArray bytes;
        qint64 delay = -1;   // -1: the emulator's default gap
    };
    std::function<bool(const OfficeFrame &)> m_match;
    std::vector<Step> m_steps;
    qint64 m_pendingDelay = -1;
    int m_remaining = 1;     // -1: unlimited
};

// ---- Transport --------------------------------------------------------------

class UnitTransport {
public:
    virtual ~UnitTransport() = default;
    virtual void send(const QByteArray &bytes) = 0;
    virtual qint64 now() const = 0;
    virtual void at(qint64 when, std::function<void()> action) = 0;
    // Whether the office end is open; the unit stays quiet while it is not.
    virtual bool lineOpen() const { return true; }
};

// ---- The emulator ------------------------------------------------------------

class UnitEmulator {
public:
    // What the unit sends when its token offer is due.
    enum class Offer {
        Token,       // "^00,99,Token,087~"
        GoAhead,     // "*-*"
        Busy,        // the busy notice frame
        Noisy,       // the offer with a stray character inside it
        Skip,        // nothing this time
    };

    explicit UnitEmulator(UnitTransport &transport);
    ~UnitEmulator();
    UnitEmulator(const UnitEmulator &) = delete;
    UnitEmulator &operator=(const UnitEmulator &) = delete;

    // Feed with every byte the office writes.
    void fromOffice(const QByteArray &bytes);

    // -- Token offers. The unit offers the token whenever the line has been
    //    quiet for the offer interval since its own last word or the office's
    //    last ACK or NAK; the bytes of a frame coming in keep it from being
    //    quiet (on a paced line a frame can take longer than the interval); a
    //    frame from the office waits for the unit's answer instead, and a frame
    //    it leaves unanswered leaves it silent.
    void setOffering(bool on);
    void setOfferInterval(qint64 ms);
    // What the next due offers send, in turn; Token once the queue is empty.
    void queueOffers(std::initializer_list<Offer> offers);
    // What a due offer sends once the queue is empty (Token unless set).
    void setDefaultOffer(Offer offer) { m_defaultOffer = offer; }
    // Whether offers go on while the office holds the token (on unless set).
    // Off, an office that asks for the token again before handing it back
    // waits in vain.
    void setOfferWhileHeld(bool on) { m_offerWhileHeld = on; }

    // -- A frame of the unit's own that a reaction awaits the office's ACK for
    //    (awaitAck) and that goes unanswered.
    enum class Unanswered {
        Wait,             // the unit waits for the ACK as long as it takes, silent
        EndOnTokenPass,   // it offers the token on a quiet line; the office's
                          // token pass ends the reaction (acknowledged)
        IgnoreTokenPass,  // it offers the token too, but answers no office frame
                          // until it gives up
    };
    // Wait unless set. Otherwise the unit sends the frame again each ackWaitMs
    // without an ACK, and after `tries` unanswered waits it gives the reaction
    // up: the rest of its steps are dropped and it is idle again.
    void setUnanswered(Unanswered how, qint64 ackWaitMs = 1000, int tries = 3);
    // Whether a reaction is still under way (a table being sent, say).
    bool reactionUnderWay() const { return m_running > 0; }
    // Reactions that the office's token pass ended, and that the unit gave up.
    int endedByTokenPass() const { return m_endedByTokenPass; }
    int givenUp() const { return m_givenUp; }

    // -- Reactions to office frames, tried in the order they were added. An
    //    office frame no reaction takes is acknowledged when its checksum is
    //    right and rejected (NAK) when it is not.
    Reaction &on(int type);
    Reaction &onAny();
    Reaction &on(std::function<bool(const OfficeFrame &)> match);
    // Default gap between steps, ms (5 unless set).
    void setGap(qint64 ms) { m_gap = ms; }
    // Consulted for a frame no scripted reaction takes, before the default
    // answer: the steps to run, or nothing to leave the frame to the default.
    // One handler at a time (a unit's own memory, ConfigStore.h); an empty
    // function removes it.
    using FrameHandler = std::function<std::optional<Reaction>(const OfficeFrame &)>;
    void setFrameHandler(FrameHandler handler) { m_handler = std::move(handler); }

    // -- Raw sends at a time of the transport's clock (noise, half frames...).
    void sendAt(qint64 when, const QByteArray &bytes);
    void sendAfter(qint64 delay, const QByteArray &bytes);

    // -- Token discipline. Strict (the default): the office holds the token from
    //    taking an offer (or a go-ahead) until its hand-back is acknowledged or
    //    the unit starts a frame of its own ("^": a reply, a data frame, a busy
    //    notice, an interrupt). A frame the office sends without the token is
    //    refused with NAK, whatever the reactions say, and noted in refused().
    //    The unit repeats its offer to an office that holds the token only once
    //    the line has been quiet for the offer interval (each record of a batch
    //    and a re-request after an offer in place of data wait for it); such a
    //    repeated offer leaves the token where it is. Off only for tests of
    //    single frames on the line.
    void setStrict(bool on) { m_strict = on; }
    const QList<OfficeFrame> &refused() const { return m_refused; }

    // -- What happened.
    const QList<OfficeFrame> &frames() const { return m_frames; }
    QList<OfficeFrame> framesOfType(int type) const;
    int officeAcks() const { return m_officeAcks; }
    int officeNaks() const { return m_officeNaks; }
    // Everything in order: "PC <frame>", "PC ACK", "PC NAK", "PC <other bytes>",
    // "ZEK <bytes>" (control characters written as ACK / NAK / <hex>).
    const QStringList &trace() const { return m_trace; }
    // True while the office holds the token, as the unit sees it: it took an
    // offer and has not had a hand-back acknowledged since.
    bool officeHoldsToken() const { return m_officeHolds; }

private:
    struct Running;

    void officeFrame(OfficeFrame f);
    void officeAck(bool ack);
    void unitSend(const QByteArray &bytes);
    void arm();
    void disarm();
    void offerDue(quint64 generation);
    void startSteps(std::shared_ptr<Running> run);
    void runStep(std::shared_ptr<Running> run);
    void awaitAckOf(std::shared_ptr<Running> run);
    void ackWaitDue(std::shared_ptr<Running> run, quint64 wait);
    void endAwaitedRun();
    bool awaitingUnanswered() const { return m_awaitingAck && m_unanswered != Unanswered::Wait; }
    static QString describe(const QByteArray &bytes);

    UnitTransport &m_transport;
    std::deque<Reaction> m_reactions;
    std::deque<Offer> m_offers;
    Offer m_defaultOffer = Offer::Token;
    bool m_offering = true;
    bool m_offerWhileHeld = true;
    FrameHandler m_handler;
    qint64 m_offerInterval = 200;
    qint64 m_gap = 5;
    bool m_armed = true;
    quint64 m_generation = 0;
    int m_running = 0;                 // step sequences under way
    std::shared_ptr<Running> m_awaitingAck;
    Unanswered m_unanswered = Unanswered::Wait;
    qint64 m_ackWait = 1000;
    int m_ackTries = 3;
    bool m_offerWhileAwaiting = false;  // the last offer came while a frame went unanswered
    int m_endedByTokenPass = 0;
    int m_givenUp = 0;
    bool m_lastWasOffer = false;
    bool m_officeHolds = false;
    bool m_handBackPending = false;
    bool m_strict = true;
    QList<OfficeFrame> m_refused;

    QByteArray m_partial;              // office bytes of a frame not yet ended
    bool m_inFrame = false;
    QList<OfficeFrame> m_frames;
    int m_officeAcks = 0;
    int m_officeNaks = 0;
    QStringList m_trace;
    std::shared_ptr<bool> m_alive;
};

} // namespace unitemu
