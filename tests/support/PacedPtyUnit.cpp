/*
 * Runs a UnitEmulator on a thread of its own behind a pseudo-terminal's master, holding every byte
 * back by the time it would take on a line at the given baud rate. The loop reads what the office
 * writes and hands it to Transport::received, which queues each byte with its due time. runDue
 * then gives due bytes to the unit, runs the unit's scheduled actions and writes its due bytes to
 * the master. The counters are atomics, written by the loop and read or reset from the test's
 * thread.
 */
#include "tests/support/PacedPtyUnit.h"

#include "platform/serial/CommControl.h"
#include "platform/serial/DeviceLine.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace unitemu {

namespace {

qint64 nowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// Both directions are queues of bytes with the moment each is due: a byte goes
// out (or reaches the unit) one byte time after the one before it, or after it
// was handed over, whichever is later.
class PacedPtyUnit::Transport final : public UnitTransport {
public:
    Transport(int master, qint64 byteUs) : m_master(master), m_byteUs(byteUs), m_inLast(nowUs()) {}

    void send(const QByteArray &bytes) override
    {
        // How long the line has been quiet, nothing on its way either way.
        const qint64 quiet = m_in.empty() ? std::max<qint64>(0, nowUs() - std::max(m_outFree, m_inLast)) : 0;
        // An offer's quiet is held until the office's next bytes arrive, while any other send adds
        // its quiet to the unit's wait at once. A later send drops a pending offer's quiet
        // uncounted.
        if (bytes.endsWith(tokenOffer())) {
            // Counted once the office takes it (its next byte is ACK).
            m_offerQuietUs = quiet;
        } else {
            m_offerQuietUs = -1;
            m_unitWaitUs += quiet;
        }
        for (char c : bytes) {
            // Each byte is due one byte time after the previous one or after now, whichever is
            // later: at 9600 baud (1041 µs a byte), three bytes sent on an idle line at 0 are due
            // at 1041, 2082 and 3123.
            m_outFree = std::max(m_outFree, nowUs()) + m_byteUs;
            m_out.push_back({m_outFree, c});
        }
    }
    qint64 now() const override { return nowUs() / 1000; }
    void at(qint64 when, std::function<void()> action) override { m_actions.emplace(when, std::move(action)); }

    void received(const char *bytes, qsizetype n)
    {
        for (qsizetype i = 0; i < n; ++i) {
            m_inFree = std::max(m_inFree, nowUs()) + m_byteUs;
            m_in.push_back({m_inFree, bytes[i]});
        }
    }

    // Does what is due; the microseconds until something else is.
    qint64 runDue(UnitEmulator &unit)
    {
        const qint64 t = nowUs();
        QByteArray arrived;
        while (!m_in.empty() && m_in.front().due <= t) {
            m_inLast = m_in.front().due;
            arrived.append(m_in.front().byte);
            m_in.pop_front();
        }
        if (!arrived.isEmpty()) {
            // An offer counts toward the unit's wait only if the first byte to arrive after it is
            // ACK; either way the pending offer ends here.
            if (m_offerQuietUs >= 0 && arrived.front() == ACK)
                m_unitWaitUs += m_offerQuietUs;
            m_offerQuietUs = -1;
            m_fromOffice += arrived.size();
            unit.fromOffice(arrived);
        }
        // Actions are keyed in milliseconds. Each is taken out of the map before it runs, so one
        // it schedules through at() lands in a consistent map, and one already due runs in this
        // same pass.
        while (!m_actions.empty() && m_actions.begin()->first * 1000 <= nowUs()) {
            auto first = m_actions.begin();
            std::function<void()> action = std::move(first->second);
            m_actions.erase(first);
            action();
        }
        QByteArray going;
        while (!m_out.empty() && m_out.front().due <= nowUs()) {
            going.append(m_out.front().byte);
            m_out.pop_front();
        }
        if (!going.isEmpty()) {
            // Counted as sent once due, before the non-blocking write, whether or not the write
            // takes them all.
            m_fromUnit += going.size();
            qsizetype done = 0;
            while (done < going.size()) {
                const ssize_t n = ::write(m_master, going.constData() + done, size_t(going.size() - done));
                if (n <= 0)
                    break;
                done += n;
            }
        }
        // Waits at most 2 ms, so stop() is noticed soon, or less when a byte or action falls due
        // earlier; an overdue one gives 0.
        qint64 next = 2000;
        if (!m_in.empty())
            next = std::min(next, m_in.front().due - nowUs());
        if (!m_out.empty())
            next = std::min(next, m_out.front().due - nowUs());
        if (!m_actions.empty())
            next = std::min(next, m_actions.begin()->first * 1000 - nowUs());
        return std::max<qint64>(next, 0);
    }

    std::atomic<qint64> m_fromUnit{0};
    std::atomic<qint64> m_fromOffice{0};
    std::atomic<qint64> m_unitWaitUs{0};

private:
    struct Timed {
        qint64 due;
        char byte;
    };
    int m_master;
    qint64 m_byteUs;
    qint64 m_outFree = 0;
    qint64 m_inFree = 0;
    qint64 m_inLast;              // when the office's last byte reached the unit
    qint64 m_offerQuietUs = -1;   // the quiet before an offer not yet taken
    std::deque<Timed> m_out;
    std::deque<Timed> m_in;
    std::multimap<qint64, std::function<void()>> m_actions;
};

// Ten bits a byte: 9600 baud gives 10,000,000 / 9600 = 1041 µs after integer division. A baud of
// zero or less counts as 1.
PacedPtyUnit::PacedPtyUnit(int baud)
    : m_byteUs(10'000'000 / std::max(baud, 1))
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        return;
    if (const char *name = ptsname(m_master))
        m_slavePath = QString::fromLocal8Bit(name);
    const int slave = ::open(m_slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (slave >= 0) {
        termios t{};
        if (tcgetattr(slave, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
        }
        ::close(slave);
    }
    m_transport = std::make_unique<Transport>(m_master, m_byteUs);
    m_unit = std::make_unique<UnitEmulator>(*m_transport);

    const QString path = m_slavePath;
    serial::CommControl::setLineFactory([path](int port) -> std::shared_ptr<serial::SerialLine> {
        if (port < 1 || port > 4)
            return nullptr;
        return std::make_shared<serial::DeviceLine>(path);
    });
}

PacedPtyUnit::~PacedPtyUnit()
{
    // The loop's thread stops first, since it uses the transport and the unit; then the factory is
    // emptied, and the unit goes before the master is closed.
    stop();
    serial::CommControl::setLineFactory({});
    m_unit.reset();
    if (m_master >= 0)
        ::close(m_master);
}

void PacedPtyUnit::start()
{
    if (!ok() || m_thread.joinable())
        return;
    m_stop = false;
    m_thread = std::thread([this] { loop(); });
}

void PacedPtyUnit::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

qint64 PacedPtyUnit::bytesFromUnit() const { return m_transport ? m_transport->m_fromUnit.load() : 0; }
qint64 PacedPtyUnit::bytesFromOffice() const { return m_transport ? m_transport->m_fromOffice.load() : 0; }

void PacedPtyUnit::resetCounters()
{
    if (!m_transport)
        return;
    m_transport->m_fromUnit = 0;
    m_transport->m_fromOffice = 0;
    m_transport->m_unitWaitUs = 0;
}

double PacedPtyUnit::lineMs() const
{
    // Every counted byte at one byte time each: 100 bytes both ways at 9600 baud give 100 × 1041 /
    // 1000 = 104.1 ms.
    return double(bytesFromUnit() + bytesFromOffice()) * double(m_byteUs) / 1000.0;
}

double PacedPtyUnit::unitWaitMs() const
{
    return m_transport ? double(m_transport->m_unitWaitUs.load()) / 1000.0 : 0.0;
}

void PacedPtyUnit::loop()
{
    while (!m_stop) {
        const qint64 waitUs = m_transport->runDue(*m_unit);
        pollfd p{m_master, POLLIN, 0};
        // poll counts milliseconds; a shorter wait spins through runDue instead.
        const int ready = ::poll(&p, 1, waitUs >= 1000 ? int(waitUs / 1000) : 0);
        if (ready <= 0) {
            if (waitUs > 0 && waitUs < 1000)
                ::usleep(useconds_t(waitUs));
            continue;
        }
        if (p.revents & POLLIN) {
            char buf[512];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n > 0) {
                m_transport->received(buf, qsizetype(n));
                continue;
            }
        }
        // With no slave open, the master reports a hang-up, and the short sleep keeps the loop
        // from spinning.
        if (p.revents & (POLLHUP | POLLERR))
            ::usleep(2000);
    }
}

} // namespace unitemu
