#pragma once
// An in-memory serial line for tests. The program uses the MemoryLine as its
// SerialLine; the test stands at the far end (MemoryPeer) where it reads what the
// program wrote, sends bytes back, raises or drops carrier detect and sees DTR.
// Everything happens synchronously on the caller's thread.

#include "platform/serial/SerialLine.h"

#include <functional>

namespace serial {

class MemoryLine;

class MemoryPeer
{
public:
    // Everything the program wrote since the last take, and forgets it.
    QByteArray takeWritten();
    // Everything the program wrote since the last take, kept.
    const QByteArray &written() const { return m_written; }

    // Bytes for the program to read. Bytes sent while the line is closed wait for it.
    void send(const QByteArray &bytes);
    qint64 pending() const;  // bytes sent and not yet read by the program

    // Carrier detect as the program sees it while the line is open.
    void setCarrier(bool up) { m_carrier = up; }
    bool carrier() const { return m_carrier; }
    // DTR as the program drives it: up only while the line is open and DTR is set.
    bool dtr() const;

    // Called inside every write of the program, with the bytes written, after
    // they were added to written(); the callback may send() an answer at once.
    void onWrite(std::function<void(const QByteArray &)> callback) { m_onWrite = std::move(callback); }

    // Makes every open fail with this error until set back to LineError::None.
    void refuseOpen(LineError error) { m_refuseOpen = error; }
    // The device goes away, as an unplugged adapter does: the line closes by
    // itself (what was waiting is lost) and every open fails with NotFound
    // until plugIn().
    void unplug();
    void plugIn() { m_refuseOpen = LineError::None; }

    int openCount() const { return m_openCount; }

private:
    friend class MemoryLine;
    explicit MemoryPeer(MemoryLine &line) : m_line(line) {}

    MemoryLine &m_line;
    QByteArray m_written;
    bool m_carrier = false;
    LineError m_refuseOpen = LineError::None;
    int m_openCount = 0;
    std::function<void(const QByteArray &)> m_onWrite;
};

class MemoryLine final : public SerialLine
{
public:
    MemoryLine() : m_peer(*this) {}
    MemoryLine(const MemoryLine &) = delete;
    MemoryLine &operator=(const MemoryLine &) = delete;

    MemoryPeer &farEnd() { return m_peer; }

    bool open() override;
    void close() override;
    bool isOpen() const override { return m_open; }
    bool write(const QByteArray &bytes) override;
    qint64 bytesWaiting() override;
    std::optional<quint8> readByte() override;
    void discardInput() override;
    bool carrierDetect() override;
    void setDtr(bool on) override { m_dtr = on; }
    LineError error() const override { return m_error; }
    QString errorString() const override;

    // Settings the line was last opened with.
    const LineSettings &openedSettings() const { return m_openedSettings; }

private:
    friend class MemoryPeer;
    bool fail(LineError error);

    MemoryPeer m_peer;
    bool m_open = false;
    bool m_dtr = true;
    QByteArray m_input;
    qsizetype m_readPos = 0;
    LineSettings m_openedSettings;
    LineError m_error = LineError::None;
};

} // namespace serial
