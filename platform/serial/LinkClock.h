#pragma once
// The one clock every wait of the link is measured on. It is monotonic (it never
// follows the time of day, so a wait across midnight is as long as any other)
// and counts milliseconds.
//
// Link code waits only through this clock, never with its own sleeps or timers,
// so that tests can swap in a VirtualClock and run every time-out instantly.

#include <QtGlobal>
#include <functional>
#include <map>
#include <optional>

namespace serial {

class LinkClock
{
public:
    enum class Wait {
        Yielding,  // the event loop keeps running (window events, timers)
        Blocking,  // the user interface stands still
    };

    virtual ~LinkClock() = default;

    // Milliseconds since an arbitrary start; never decreases.
    virtual qint64 now() const = 0;
    // Waits ms milliseconds, letting the event loop run meanwhile.
    virtual void waitYielding(qint64 ms) = 0;
    // Waits ms milliseconds without processing any events.
    virtual void waitBlocking(qint64 ms) = 0;

    void wait(qint64 ms, Wait mode);

    // The time before which nothing can change what a poll sees, so that a
    // poll may pass over its steps until then without testing; nothing when
    // the clock cannot know (the real one).
    virtual std::optional<qint64> quietUntil() const { return std::nullopt; }

    // Tests ready() until it holds (true) or the clock reaches deadline (false),
    // waiting up to stepMs between tests in the given mode. ready() is tested once
    // more when the deadline is reached, so something arriving right then counts.
    bool pollUntil(qint64 deadline, const std::function<bool()> &ready, Wait mode,
                   qint64 stepMs = 1);

    // The clock in use: the installed one, else the process-wide steady clock.
    static LinkClock &instance();
    // Installs a clock (not owned); nullptr goes back to the steady clock.
    static void setInstance(LinkClock *clock);
};

// The real clock: std::chrono::steady_clock. Yielding waits run a nested event
// loop when an application object exists; otherwise they just sleep.
class SteadyClock final : public LinkClock
{
public:
    qint64 now() const override;
    void waitYielding(qint64 ms) override;
    void waitBlocking(qint64 ms) override;
};

// A clock for tests: time stands still until the code waits, and every wait
// advances it by exactly the time waited. Actions scheduled at a virtual time run
// inside the wait that crosses that time, with now() equal to their time, in time
// order (same time: in the order they were scheduled).
class VirtualClock final : public LinkClock
{
public:
    explicit VirtualClock(qint64 start = 0) : m_now(start) {}

    qint64 now() const override { return m_now; }
    void waitYielding(qint64 ms) override;
    void waitBlocking(qint64 ms) override;
    // The time of the next action: only actions change anything here.
    std::optional<qint64> quietUntil() const override;

    // Runs action once the virtual time reaches when; a time already passed runs
    // at the next wait.
    void at(qint64 when, std::function<void()> action);
    void after(qint64 delay, std::function<void()> action) { at(m_now + delay, std::move(action)); }
    qsizetype pendingActions() const { return qsizetype(m_actions.size()); }

    // Runs at the start of every yielding wait, a wait of no time included,
    // as the event loop does there: what a test delivers as window events
    // (the operator's click) reaches the program only then. An empty function
    // clears it.
    void setEventLoop(std::function<void()> run) { m_eventLoop = std::move(run); }

    // Virtual time spent in each kind of wait since construction.
    qint64 yieldedMs() const { return m_yielded; }
    qint64 blockedMs() const { return m_blocked; }

private:
    void advance(qint64 ms);

    qint64 m_now = 0;
    qint64 m_yielded = 0;
    qint64 m_blocked = 0;
    std::function<void()> m_eventLoop;
    std::multimap<qint64, std::function<void()>> m_actions;
};

// Installs a clock for the lifetime of the object and restores the previous one.
class ScopedLinkClock
{
public:
    explicit ScopedLinkClock(LinkClock &clock);
    ~ScopedLinkClock();
    ScopedLinkClock(const ScopedLinkClock &) = delete;
    ScopedLinkClock &operator=(const ScopedLinkClock &) = delete;

private:
    LinkClock *m_previous = nullptr;
};

} // namespace serial
