#include "platform/serial/LinkClock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace serial {
namespace {

LinkClock *g_installed = nullptr;

} // namespace

void LinkClock::wait(qint64 ms, Wait mode)
{
    if (mode == Wait::Yielding)
        waitYielding(ms);
    else
        waitBlocking(ms);
}

bool LinkClock::pollUntil(qint64 deadline, const std::function<bool()> &ready, Wait mode,
                          qint64 stepMs)
{
    stepMs = std::max<qint64>(stepMs, 1);
    for (;;) {
        if (ready())
            return true;
        const qint64 start = now();
        const qint64 left = deadline - start;
        if (left <= 0)
            return false;
        // Steps that end before anything can change would test in vain: wait
        // them in one, up to the step that ends at or after the change.
        qint64 ms = std::min(stepMs, left);
        if (const std::optional<qint64> quiet = quietUntil()) {
            const qint64 until = std::min(*quiet, deadline);
            if (until > start + ms)
                ms = std::min((until - start + stepMs - 1) / stepMs * stepMs, left);
        }
        wait(ms, mode);
    }
}

LinkClock &LinkClock::instance()
{
    static SteadyClock steady;
    return g_installed ? *g_installed : steady;
}

void LinkClock::setInstance(LinkClock *clock)
{
    g_installed = clock;
}

qint64 SteadyClock::now() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SteadyClock::waitYielding(qint64 ms)
{
    if (!QCoreApplication::instance()) {
        waitBlocking(ms);
        return;
    }
    if (ms <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    // A nested loop lets windows and timers run and sleeps in between.
    const qint64 deadline = now() + ms;
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(ms), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    // The loop ends early only when the application is quitting: sit out the rest.
    waitBlocking(deadline - now());
}

void SteadyClock::waitBlocking(qint64 ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void VirtualClock::waitYielding(qint64 ms)
{
    ms = std::max<qint64>(ms, 0);
    m_yielded += ms;
    if (m_eventLoop)
        m_eventLoop();
    advance(ms);
}

void VirtualClock::waitBlocking(qint64 ms)
{
    ms = std::max<qint64>(ms, 0);
    m_blocked += ms;
    advance(ms);
}

std::optional<qint64> VirtualClock::quietUntil() const
{
    return m_actions.empty() ? std::numeric_limits<qint64>::max() : m_actions.begin()->first;
}

void VirtualClock::at(qint64 when, std::function<void()> action)
{
    m_actions.emplace(when, std::move(action));
}

void VirtualClock::advance(qint64 ms)
{
    const qint64 target = m_now + ms;
    // Actions may schedule further actions; take them one at a time.
    while (!m_actions.empty() && m_actions.begin()->first <= target) {
        auto first = m_actions.begin();
        m_now = std::max(m_now, first->first);
        std::function<void()> action = std::move(first->second);
        m_actions.erase(first);
        action();
    }
    m_now = target;
}

ScopedLinkClock::ScopedLinkClock(LinkClock &clock) : m_previous(g_installed)
{
    g_installed = &clock;
}

ScopedLinkClock::~ScopedLinkClock()
{
    g_installed = m_previous;
}

} // namespace serial
