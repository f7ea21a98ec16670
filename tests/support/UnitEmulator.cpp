/*
 * Emulates a site unit for tests: it parses the office's bytes into frames, answers each one, and
 * offers the token once the line has been quiet. An office frame goes to officeFrame, which picks,
 * in order, a strict-mode refusal, the first matching scripted Reaction, the frame handler, or a
 * plain ACK or NAK. The chosen steps run as a Running sequence timed on the transport's clock.
 * Offers are scheduled by arm(), whose generation number makes every earlier scheduled offer
 * stale. Each callback holds the shared alive flag so it does nothing after destruction.
 */
#include "tests/support/UnitEmulator.h"

namespace unitemu {
namespace {

// Sum of the byte values from just after "^" through the last comma, mod 256,
// written as three digits.
QByteArray checksumDigits(const QByteArray &body)
{
    // Adds with wrap at 256 (& 0xFF) and pads to three digits; the body "A," gives 65 + 44 = 109,
    // written "109".
    int sum = 0;
    for (qsizetype i = 0; i < body.size(); ++i)
        sum = (sum + (static_cast<unsigned char>(body.at(i)))) & 0xFF;
    return QByteArray::number(sum).rightJustified(3, '0');
}

QByteArray pair(int n)
{
    // Keeps only the last two decimal digits: 7 gives "07", 123 gives "23".
    return QByteArray::number(n % 100).rightJustified(2, '0');
}

QByteArray body(int address, int type, const QByteArray &payload)
{
    return pair(address) + ',' + pair(type) + ',' + payload + ',';
}

int number2(const QByteArray &raw, int at)
{
    // Reads two bytes, so the caller must make sure at + 1 is inside raw; anything but two digits
    // yields -1.
    const char a = raw.at(at), b = raw.at(at + 1);
    if (a < '0' || a > '9' || b < '0' || b > '9')
        return -1;
    return (a - '0') * 10 + (b - '0');
}

} // namespace

QByteArray frame(int address, int type, const QByteArray &payload)
{
    const QByteArray b = body(address, type, payload);
    return '^' + b + checksumDigits(b) + '~';
}

QByteArray badChecksumFrame(int address, int type, const QByteArray &payload)
{
    const QByteArray b = body(address, type, payload);
    const int good = checksumDigits(b).toInt();
    // Adding one mod 256 always differs from the good sum: 255 becomes "000".
    return '^' + b + QByteArray::number((good + 1) % 256).rightJustified(3, '0') + '~';
}

QByteArray rawFrame(const QByteArray &b)
{
    return '^' + b + checksumDigits(b) + '~';
}

QByteArray tokenOffer() { return frame(0, 99, "Token"); }
QByteArray busyNotice() { return frame(0, 98, ""); }
QByteArray recordReply(const QByteArray &payload) { return frame(0, 2, payload); }

// ---- Reaction ------------------------------------------------------------------

Reaction &Reaction::send(const QByteArray &bytes)
{
    // The delay set by after() belongs to this step only; -1 afterwards means the emulator's
    // default gap.
    m_steps.push_back(Step{Step::Send, bytes, m_pendingDelay});
    m_pendingDelay = -1;
    return *this;
}

Reaction &Reaction::ack() { return send(QByteArray(1, ACK)); }
Reaction &Reaction::nak() { return send(QByteArray(1, NAK)); }
Reaction &Reaction::refuse() { return send("*"); }
Reaction &Reaction::interrupt() { return send("^"); }

Reaction &Reaction::sendFrame(int address, int type, const QByteArray &payload)
{
    return send(frame(address, type, payload));
}

Reaction &Reaction::awaitAck()
{
    m_steps.push_back(Step{Step::AwaitAck, {}, -1});
    return *this;
}

Reaction &Reaction::after(qint64 ms)
{
    m_pendingDelay = ms;
    return *this;
}

Reaction &Reaction::times(int n)
{
    // Only a count above zero is ever counted down, so zero or a negative count serves every match
    // like always().
    m_remaining = n;
    return *this;
}

Reaction &Reaction::always()
{
    m_remaining = -1;
    return *this;
}

// ---- UnitEmulator -----------------------------------------------------------------

struct UnitEmulator::Running {
    std::vector<Reaction::Step> steps;
    size_t index = 0;
    QByteArray lastSent;     // what an unanswered wait sends again
    quint64 ackWait = 0;     // which wait for an ACK is current
    int unanswered = 0;      // waits in a row that went unanswered
};

UnitEmulator::UnitEmulator(UnitTransport &transport)
    : m_transport(transport), m_alive(std::make_shared<bool>(true))
{
    arm();
}

UnitEmulator::~UnitEmulator()
{
    *m_alive = false;
}

void UnitEmulator::setOffering(bool on)
{
    m_offering = on;
    if (on)
        arm();
}

void UnitEmulator::setOfferInterval(qint64 ms)
{
    m_offerInterval = ms;
    // Rearming bumps the generation, so an offer scheduled under the old interval is dropped and
    // the new one counts from now.
    arm();
}

void UnitEmulator::setUnanswered(Unanswered how, qint64 ackWaitMs, int tries)
{
    m_unanswered = how;
    m_ackWait = ackWaitMs;
    m_ackTries = tries;
}

void UnitEmulator::queueOffers(std::initializer_list<Offer> offers)
{
    m_offers.insert(m_offers.end(), offers.begin(), offers.end());
}

Reaction &UnitEmulator::on(int type)
{
    return on([type](const OfficeFrame &f) { return f.type == type; });
}

Reaction &UnitEmulator::onAny()
{
    return on([](const OfficeFrame &) { return true; });
}

Reaction &UnitEmulator::on(std::function<bool(const OfficeFrame &)> match)
{
    m_reactions.emplace_back();
    m_reactions.back().m_match = std::move(match);
    return m_reactions.back();
}

void UnitEmulator::sendAt(qint64 when, const QByteArray &bytes)
{
    std::shared_ptr<bool> alive = m_alive;
    m_transport.at(when, [this, alive, bytes] {
        if (*alive)
            unitSend(bytes);
    });
}

void UnitEmulator::sendAfter(qint64 delay, const QByteArray &bytes)
{
    sendAt(m_transport.now() + delay, bytes);
}

QList<OfficeFrame> UnitEmulator::framesOfType(int type) const
{
    QList<OfficeFrame> out;
    for (const OfficeFrame &f : m_frames)
        if (f.type == type)
            out.append(f);
    return out;
}

QString UnitEmulator::describe(const QByteArray &bytes)
{
    QString out;
    for (char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == ACK)
            out += QStringLiteral("ACK");
        else if (c == NAK)
            out += QStringLiteral("NAK");
        else if (c < 32 || c >= 127)
            out += QStringLiteral("<%1>").arg(c, 2, 16, QLatin1Char('0'));
        else
            out += QLatin1Char(ch);
    }
    return out;
}

void UnitEmulator::fromOffice(const QByteArray &bytes)
{
    for (char ch : bytes) {
        // A frame coming in keeps the line busy: no offer in the middle of it.
        if ((m_inFrame || ch == '^') && m_armed)
            arm();
        // Inside a frame every byte, even another "^", is collected until "~" ends it.
        if (m_inFrame) {
            m_partial.append(ch);
            if (ch != '~')
                continue;
            m_inFrame = false;
            OfficeFrame f;
            f.raw = m_partial;
            f.at = m_transport.now();
            const QByteArray &r = f.raw;
            const qsizetype n = r.size();
            // Twelve bytes is the shortest well-formed frame, "^AA,TT,,CCC~". For
            // "^00,99,Token,087~" (17 bytes) the payload is bytes 7 to 11, "Token", and the
            // checksum covers bytes 1 to 12. A frame failing this check keeps address and type -1
            // and a false checksumOk.
            if (n >= 12 && r.at(3) == ',' && r.at(6) == ',' && r.at(n - 5) == ',') {
                f.address = number2(r, 1);
                f.type = number2(r, 4);
                f.payload = r.mid(7, n - 12);
                f.checksumOk = checksumDigits(r.mid(1, n - 5)) == r.mid(n - 4, 3);
            }
            officeFrame(f);
            continue;
        }
        if (ch == '^') {
            m_inFrame = true;
            m_partial = QByteArray(1, ch);
        } else if (ch == ACK || ch == NAK) {
            officeAck(ch == ACK);
        } else {
            m_trace.append(QStringLiteral("PC ") + describe(QByteArray(1, ch)));
        }
    }
}

void UnitEmulator::officeFrame(OfficeFrame f)
{
    m_frames.append(f);
    m_trace.append(QStringLiteral("PC ") + describe(f.raw));
    const bool tookOffer = m_officeHolds;
    m_lastWasOffer = false;
    // No offer may come before the answer: disarm drops any scheduled offer, and the next is
    // scheduled only when arm() runs again, as on the unit's next send, an office ACK or NAK, or
    // the end of the answer's steps.
    disarm();

    if (awaitingUnanswered()) {
        // Busy with a frame of its own: only the token pass of an office that
        // took its offer can end that, and only for a unit that listens.
        const bool pass = f.checksumOk && f.type == 99 && f.payload == "Token" && tookOffer;
        if (m_unanswered == Unanswered::EndOnTokenPass && pass) {
            m_officeHolds = false;
            ++m_endedByTokenPass;
            endAwaitedRun();
            auto run = std::make_shared<Running>();
            run->steps.push_back(Reaction::Step{Reaction::Step::Send, QByteArray(1, ACK), -1});
            startSteps(run);
        }
        return;
    }

    if (m_strict && !m_officeHolds) {
        // The office spoke without the token.
        m_refused.append(f);
        qWarning("unit emulator: frame without the token refused: %s", f.raw.constData());
        auto run = std::make_shared<Running>();
        run->steps.push_back(Reaction::Step{Reaction::Step::Send, QByteArray(1, NAK), -1});
        startSteps(run);
        return;
    }

    for (auto it = m_reactions.begin(); it != m_reactions.end(); ++it) {
        if (!it->m_match(f))
            continue;
        auto run = std::make_shared<Running>();
        // The steps are copied, so erasing a used-up reaction leaves this run intact; with a count
        // of 1 it is erased after its first match.
        run->steps = it->m_steps;
        if (it->m_remaining > 0 && --it->m_remaining == 0)
            m_reactions.erase(it);
        startSteps(run);
        return;
    }

    if (m_handler) {
        if (std::optional<Reaction> handled = m_handler(f)) {
            auto run = std::make_shared<Running>();
            run->steps = handled->m_steps;
            startSteps(run);
            return;
        }
    }

    // Unscripted: a good frame is acknowledged, a bad one rejected. An
    // acknowledged hand-back gives the unit its token again.
    auto run = std::make_shared<Running>();
    run->steps.push_back(Reaction::Step{Reaction::Step::Send,
                                        QByteArray(1, f.checksumOk ? ACK : NAK), -1});
    // Type 99 with payload "Token" and a good checksum is the office handing the token back.
    if (f.checksumOk && f.type == 99 && f.payload == "Token")
        m_officeHolds = false;
    startSteps(run);
}

void UnitEmulator::officeAck(bool ack)
{
    m_trace.append(ack ? QStringLiteral("PC ACK") : QStringLiteral("PC NAK"));
    // Captured before m_lastWasOffer is cleared below; an ACK counts for the offer only when the
    // unit's last send was the offer.
    const bool forOffer = m_lastWasOffer;
    const bool forOfferWhileAwaiting = forOffer && m_offerWhileAwaiting;
    if (ack) {
        ++m_officeAcks;
        if (forOffer)
            m_officeHolds = true;
    } else {
        ++m_officeNaks;
    }
    m_lastWasOffer = false;
    arm();
    // An ACK of an offer made while a frame was unanswered is not that frame's.
    if (ack && m_awaitingAck && !forOfferWhileAwaiting) {
        // Taking the run out first lets a later AwaitAck step reached inside runStep set
        // m_awaitingAck again.
        std::shared_ptr<Running> run = std::move(m_awaitingAck);
        m_awaitingAck.reset();
        runStep(run);
    }
}

void UnitEmulator::unitSend(const QByteArray &bytes)
{
    m_trace.append(QStringLiteral("ZEK ") + describe(bytes));
    // endsWith lets a scripted step whose bytes end with the offer count as an offer too.
    m_lastWasOffer = bytes.endsWith(tokenOffer());
    m_offerWhileAwaiting = false;
    // A frame of the unit's own takes the token back; an offer repeated to an
    // office that holds it leaves it there.
    if (bytes.contains('^') && !m_lastWasOffer)
        m_officeHolds = false;
    m_transport.send(bytes);
    arm();
}

void UnitEmulator::arm()
{
    m_armed = true;
    // Each arm makes every earlier scheduled offer stale, because offerDue compares the generation
    // it was scheduled with.
    const quint64 generation = ++m_generation;
    if (!m_offering)
        return;
    std::shared_ptr<bool> alive = m_alive;
    m_transport.at(m_transport.now() + m_offerInterval, [this, alive, generation] {
        if (*alive)
            offerDue(generation);
    });
}

void UnitEmulator::disarm()
{
    m_armed = false;
    ++m_generation;
}

void UnitEmulator::offerDue(quint64 generation)
{
    // A stale generation, a disarmed unit or offering switched off drops this offer without
    // rescheduling.
    if (generation != m_generation || !m_armed || !m_offering)
        return;
    // A unit busy with a reaction offers only while its frame goes unanswered.
    if (m_running > 0 && !awaitingUnanswered())
        return;
    // A closed line, or an office holding the token while repeats are off, only postpones the
    // offer by another interval.
    if (!m_transport.lineOpen() || (m_officeHolds && !m_offerWhileHeld)) {
        arm();
        return;
    }
    Offer kind = m_defaultOffer;
    if (!m_offers.empty()) {
        kind = m_offers.front();
        m_offers.pop_front();
    }
    switch (kind) {
    case Offer::Token:
        unitSend(tokenOffer());
        // Set after unitSend, which clears the flag.
        m_offerWhileAwaiting = awaitingUnanswered();
        break;
    case Offer::GoAhead:
        unitSend("*-*");
        m_officeHolds = true;
        break;
    case Offer::Busy:
        unitSend(busyNotice());
        break;
    case Offer::Noisy: {
        QByteArray noisy = tokenOffer();
        // Position 10 lies inside "Token", so the checksum no longer fits and the bytes no longer
        // end with the offer; unitSend then takes them as the unit's own frame.
        noisy.insert(10, 'Q');
        unitSend(noisy);
        break;
    }
    case Offer::Skip:
        arm();
        break;
    }
}

void UnitEmulator::startSteps(std::shared_ptr<Running> run)
{
    if (run->steps.empty())
        return;   // silence: the unit says nothing, not even its next offer
    // m_running counts runs under way; while it is above zero offerDue stays silent unless a frame
    // is awaiting its ACK unanswered.
    ++m_running;
    runStep(std::move(run));
}

void UnitEmulator::runStep(std::shared_ptr<Running> run)
{
    if (run->index >= run->steps.size()) {
        --m_running;
        arm();
        return;
    }
    const Reaction::Step &step = run->steps[run->index];
    if (step.kind == Reaction::Step::AwaitAck) {
        // The index moves past the await first, so the run resumed by officeAck continues with the
        // following step.
        ++run->index;
        awaitAckOf(run);
        return;
    }
    const qint64 delay = step.delay >= 0 ? step.delay : m_gap;
    std::shared_ptr<bool> alive = m_alive;
    m_transport.at(m_transport.now() + delay, [this, alive, run] {
        if (!*alive)
            return;
        run->lastSent = run->steps[run->index].bytes;
        unitSend(run->lastSent);
        ++run->index;
        runStep(run);
    });
}

void UnitEmulator::awaitAckOf(std::shared_ptr<Running> run)
{
    m_awaitingAck = run;
    run->unanswered = 0;
    // A fresh wait number makes timers from an earlier wait of this run stale.
    const quint64 wait = ++run->ackWait;
    if (m_unanswered == Unanswered::Wait)
        return;
    std::shared_ptr<bool> alive = m_alive;
    m_transport.at(m_transport.now() + m_ackWait, [this, alive, run, wait] {
        if (*alive)
            ackWaitDue(run, wait);
    });
}

void UnitEmulator::ackWaitDue(std::shared_ptr<Running> run, quint64 wait)
{
    if (m_awaitingAck != run || run->ackWait != wait)
        return;   // acknowledged, or ended, meanwhile
    // With 3 tries the first and second expiries each send the frame again and the third gives up,
    // so the frame goes out three times over 3 × ackWait ms.
    if (++run->unanswered >= m_ackTries) {
        ++m_givenUp;
        endAwaitedRun();
        return;
    }
    unitSend(run->lastSent);
    std::shared_ptr<bool> alive = m_alive;
    m_transport.at(m_transport.now() + m_ackWait, [this, alive, run, wait] {
        if (*alive)
            ackWaitDue(run, wait);
    });
}

void UnitEmulator::endAwaitedRun()
{
    // The rest of the reaction is dropped; the unit is idle again.
    m_awaitingAck.reset();
    --m_running;
    arm();
}

} // namespace unitemu
