/*
 * Runs a UnitEmulator in real time behind a pseudo-terminal's master, on its own thread. The loop
 * hands whatever the office writes to the slave straight to the unit and, between reads, runs the
 * actions the unit scheduled by their millisecond due times. The unit's replies go to the master
 * at once. The factory installed for ports 1 to 4 replaces the one found at construction, which
 * the destructor puts back when there was one.
 */
#include "tests/support/PtyUnit.h"

#include "platform/serial/CommControl.h"
#include "platform/serial/DeviceLine.h"

#include <algorithm>
#include <chrono>
#include <map>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace unitemu {

class PtyUnit::Transport final : public UnitTransport {
public:
    explicit Transport(int master) : m_master(master) {}

    void send(const QByteArray &bytes) override
    {
        qsizetype done = 0;
        // Non-blocking: a full buffer (nobody reading) drops the rest.
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
    }
    qint64 now() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void at(qint64 when, std::function<void()> action) override
    {
        m_actions.emplace(when, std::move(action));
    }

    // Runs the actions that are due; the time until the next one (capped).
    qint64 runDue()
    {
        // Each action is moved out and erased before it runs, so one it schedules through at()
        // lands in a consistent map, and one already due runs in this pass.
        while (!m_actions.empty() && m_actions.begin()->first <= now()) {
            auto first = m_actions.begin();
            std::function<void()> action = std::move(first->second);
            m_actions.erase(first);
            action();
        }
        if (m_actions.empty())
            return 5;
        // The result is the poll timeout in ms, at most 5, so stop() is seen soon: an action 12 ms
        // away gives 5, one 3 ms away gives 3, and an overdue one gives 0.
        return std::clamp<qint64>(m_actions.begin()->first - now(), 0, 5);
    }

private:
    int m_master;
    std::multimap<qint64, std::function<void()>> m_actions;
};

PtyUnit::PtyUnit()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    // Failure leaves ok() false and the line factory untouched, and start() then does nothing.
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        return;
    if (const char *name = ptsname(m_master))
        m_slavePath = QString::fromLocal8Bit(name);
    // Raw from the start, so that nothing the unit sends before the office opens
    // the line is echoed back to it.
    const int slave = ::open(m_slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (slave >= 0) {
        termios t{};
        if (tcgetattr(slave, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
        }
        ::close(slave);
    }
    m_transport = std::make_unique<Transport>(m_master);
    m_unit = std::make_unique<UnitEmulator>(*m_transport);

    const QString path = m_slavePath;
    m_previousFactory = serial::CommControl::lineFactory();
    serial::CommControl::setLineFactory([path](int port) -> std::shared_ptr<serial::SerialLine> {
        if (port < 1 || port > 4)
            return nullptr;
        return std::make_shared<serial::DeviceLine>(path);
    });
}

PtyUnit::~PtyUnit()
{
    // The thread is stopped before the factory and the unit it drives go away. With no earlier
    // factory, the one set here stays installed.
    stop();
    if (m_previousFactory)
        serial::CommControl::setLineFactory(m_previousFactory);
    m_unit.reset();
    if (m_master >= 0)
        ::close(m_master);
}

void PtyUnit::start()
{
    if (!ok() || m_thread.joinable())
        return;
    m_stop = false;
    m_thread = std::thread([this] { loop(); });
}

void PtyUnit::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void PtyUnit::loop()
{
    while (!m_stop) {
        const qint64 wait = m_transport->runDue();
        pollfd p{m_master, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(wait));
        if (ready <= 0)
            continue;
        if (p.revents & POLLIN) {
            char buf[512];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n > 0) {
                // Bytes reach the unit as soon as they are read, with no pacing; continuing skips
                // the hang-up check and goes back through runDue.
                m_unit->fromOffice(QByteArray(buf, qsizetype(n)));
                continue;
            }
        }
        // No slave open (hang-up): nothing to read until the office opens it again.
        if (p.revents & (POLLHUP | POLLERR))
            ::usleep(2000);
    }
}

} // namespace unitemu
