#pragma once
// A unit emulator at the far end of an in-memory line, on a virtual link clock.
// While it lives, every port number 1 to 4 of every comm control opens its
// line and every wait of the link runs on its clock; the previous line factory
// and clock come back when it goes.

#include "platform/serial/LinkClock.h"
#include "platform/serial/MemoryLine.h"
#include "tests/support/UnitEmulator.h"

#include <map>
#include <memory>

namespace unitemu {

class MemoryUnit {
public:
    // startMs: where the virtual clock starts.
    explicit MemoryUnit(qint64 startMs = 1'000'000);
    ~MemoryUnit();
    MemoryUnit(const MemoryUnit &) = delete;
    MemoryUnit &operator=(const MemoryUnit &) = delete;

    serial::VirtualClock &clock() { return m_clock; }
    serial::MemoryLine &line() { return *m_line; }
    serial::MemoryPeer &peer() { return m_line->farEnd(); }
    UnitEmulator &unit() { return *m_unit; }
    // The port number of the last open, 0 before any.
    int lastPortOpened() const { return *m_lastPort; }
    // Runs at each open of a port, with its number, before the line is handed over.
    void onOpen(std::function<void(int port)> opened) { *m_onOpen = std::move(opened); }
    // A unit of its own behind port 1 to 4, on the same clock: that port's
    // line leads to it from now on, every other port still to unit().
    UnitEmulator &unitOnPort(int port);

private:
    class Transport;
    struct PortUnit;

    serial::VirtualClock m_clock;
    serial::ScopedLinkClock m_scopedClock{m_clock};
    std::shared_ptr<serial::MemoryLine> m_line;
    std::shared_ptr<int> m_lastPort = std::make_shared<int>(0);
    std::shared_ptr<std::function<void(int)>> m_onOpen = std::make_shared<std::function<void(int)>>();
    std::unique_ptr<Transport> m_transport;
    std::unique_ptr<UnitEmulator> m_unit;
    std::shared_ptr<std::map<int, std::shared_ptr<serial::MemoryLine>>> m_portLines =
        std::make_shared<std::map<int, std::shared_ptr<serial::MemoryLine>>>();
    std::map<int, std::unique_ptr<PortUnit>> m_portUnits;
    std::function<std::shared_ptr<serial::SerialLine>(int)> m_previousFactory;
};

} // namespace unitemu
