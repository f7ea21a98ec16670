#pragma once
// A unit emulator behind a pseudo-terminal that keeps the pace of a real line:
// every byte, both ways, takes the time it takes at the given baud rate (ten
// bits a byte), and the unit sees the office's bytes only when they would have
// arrived. For measuring a conversation against the time of its bytes on the
// line. While it lives, every port number 1 to 4 opens the pseudo-terminal.
// Besides the bytes, it measures the time the line stood quiet because the
// unit chose to wait: its answer gaps and the quiet interval before each token
// offer the office took. An office wait that falls inside such a stretch is
// part of it; an offer the office let pass counts only with its bytes.
//
// Script unit() before start(); read what it recorded after stop().

#include "tests/support/UnitEmulator.h"

#include <atomic>
#include <memory>
#include <thread>

namespace unitemu {

class PacedPtyUnit {
public:
    explicit PacedPtyUnit(int baud = 9600);
    ~PacedPtyUnit();
    PacedPtyUnit(const PacedPtyUnit &) = delete;
    PacedPtyUnit &operator=(const PacedPtyUnit &) = delete;

    bool ok() const { return m_master >= 0 && !m_slavePath.isEmpty(); }
    QString slavePath() const { return m_slavePath; }
    UnitEmulator &unit() { return *m_unit; }

    void start();
    void stop();

    // Starts the counts below afresh (the unit's offers while nobody listened
    // belong to no measurement).
    void resetCounters();
    // Bytes that crossed the line each way so far.
    qint64 bytesFromUnit() const;
    qint64 bytesFromOffice() const;
    // Microseconds one byte takes on the line.
    qint64 byteTimeUs() const { return m_byteUs; }
    // Milliseconds the bytes so far take on the line, both ways.
    double lineMs() const;
    // Milliseconds the quiet line waited on the unit so far (see above).
    double unitWaitMs() const;

private:
    class Transport;
    void loop();

    qint64 m_byteUs;
    int m_master = -1;
    QString m_slavePath;
    std::unique_ptr<Transport> m_transport;
    std::unique_ptr<UnitEmulator> m_unit;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

} // namespace unitemu
