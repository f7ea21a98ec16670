#pragma once
// A unit emulator behind a pseudo-terminal, in real time on a thread of its own,
// for the few tests that go through a real device line. While it lives, every
// port number 1 to 4 of every comm control opens the pseudo-terminal's slave;
// the previous line factory comes back when it goes.
//
// Script unit() before start(); read what it recorded after stop().

#include "platform/serial/SerialLine.h"
#include "tests/support/UnitEmulator.h"

#include <atomic>
#include <memory>
#include <thread>

namespace unitemu {

class PtyUnit {
public:
    PtyUnit();
    ~PtyUnit();
    PtyUnit(const PtyUnit &) = delete;
    PtyUnit &operator=(const PtyUnit &) = delete;

    bool ok() const { return m_master >= 0 && !m_slavePath.isEmpty(); }
    QString slavePath() const { return m_slavePath; }
    UnitEmulator &unit() { return *m_unit; }

    void start();
    void stop();

private:
    class Transport;
    void loop();

    int m_master = -1;
    QString m_slavePath;
    std::unique_ptr<Transport> m_transport;
    std::unique_ptr<UnitEmulator> m_unit;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::function<std::shared_ptr<serial::SerialLine>(int)> m_previousFactory;
};

} // namespace unitemu
