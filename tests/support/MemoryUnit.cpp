/*
 * Builds a default unit emulator behind a shared in-memory line and, while the object lives,
 * replaces the comm controls' line factory so that ports 1 to 4 open that line, or a port's own
 * line once unitOnPort has made one. Bytes the office writes reach an emulator through its line's
 * far-end write hook. The emulator answers through a Transport, which sends from the far end and
 * schedules on the one virtual clock. The destructor restores the previous factory and cuts every
 * hook before the emulators go.
 */
#include "tests/support/MemoryUnit.h"

#include "platform/serial/CommControl.h"

namespace unitemu {

// Adapts one line and the shared clock for an emulator: what it sends leaves from the far end, so
// it arrives on the office's side, and its times and delayed actions run on the virtual clock.
class MemoryUnit::Transport final : public UnitTransport {
public:
    Transport(serial::MemoryLine &line, serial::VirtualClock &clock) : m_line(line), m_clock(clock) {}
    void send(const QByteArray &bytes) override { m_line.farEnd().send(bytes); }
    qint64 now() const override { return m_clock.now(); }
    void at(qint64 when, std::function<void()> action) override { m_clock.at(when, std::move(action)); }
    bool lineOpen() const override { return m_line.isOpen(); }

private:
    serial::MemoryLine &m_line;
    serial::VirtualClock &m_clock;
};

struct MemoryUnit::PortUnit {
    std::shared_ptr<serial::MemoryLine> line = std::make_shared<serial::MemoryLine>();
    std::unique_ptr<Transport> transport;
    std::unique_ptr<UnitEmulator> unit;
};

MemoryUnit::MemoryUnit(qint64 startMs)
    : m_clock(startMs), m_line(std::make_shared<serial::MemoryLine>())
{
    m_transport = std::make_unique<Transport>(*m_line, m_clock);
    m_unit = std::make_unique<UnitEmulator>(*m_transport);
    UnitEmulator *unit = m_unit.get();
    // The hook keeps a raw pointer to the emulator, so the destructor must clear it before m_unit
    // is destroyed.
    m_line->farEnd().onWrite([unit](const QByteArray &bytes) { unit->fromOffice(bytes); });

    m_previousFactory = serial::CommControl::lineFactory();
    // The factory captures copies of these shared pointers rather than this, so what it reads
    // stays alive as long as the factory does.
    std::shared_ptr<serial::MemoryLine> line = m_line;
    std::shared_ptr<int> lastPort = m_lastPort;
    std::shared_ptr<std::function<void(int)>> opened = m_onOpen;
    auto portLines = m_portLines;
    serial::CommControl::setLineFactory(
        [line, lastPort, opened, portLines](int port) -> std::shared_ptr<serial::SerialLine> {
        // Any other number, for instance 0 or 5, gets no line and leaves lastPortOpened unchanged.
        if (port < 1 || port > 4)
            return nullptr;
        *lastPort = port;
        if (*opened)
            (*opened)(port);
        // A port given its own unit by unitOnPort wins over the shared line.
        if (const auto own = portLines->find(port); own != portLines->end())
            return own->second;
        return line;
    });
}

UnitEmulator &MemoryUnit::unitOnPort(int port)
{
    // operator[] makes an empty slot for a new port; a second call for the same port returns the
    // unit made the first time.
    std::unique_ptr<PortUnit> &slot = m_portUnits[port];
    if (!slot) {
        slot = std::make_unique<PortUnit>();
        slot->transport = std::make_unique<Transport>(*slot->line, m_clock);
        slot->unit = std::make_unique<UnitEmulator>(*slot->transport);
        UnitEmulator *unit = slot->unit.get();
        slot->line->farEnd().onWrite([unit](const QByteArray &bytes) { unit->fromOffice(bytes); });
        (*m_portLines)[port] = slot->line;
    }
    return *slot->unit;
}

MemoryUnit::~MemoryUnit()
{
    // The factory goes back first, so no later open can hand out these lines; then the hooks are
    // cleared and the lines closed.
    serial::CommControl::setLineFactory(m_previousFactory);
    m_line->farEnd().onWrite({});
    // A control left open keeps the line; it must not reach the unit any more.
    m_line->close();
    for (auto &[port, own] : m_portUnits) {
        own->line->farEnd().onWrite({});
        own->line->close();
    }
}

} // namespace unitemu
