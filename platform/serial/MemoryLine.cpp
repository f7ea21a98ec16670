/*
 * Implements the in-memory line and its far end over one shared state. Bytes the peer sends
 * collect in the line's input buffer behind a read position, and bytes the program writes collect
 * in the peer's written buffer. Open and I/O failures are kept in the line's error. The peer
 * changes the line's private fields directly, so a send, a carrier change or an unplug shows up on
 * the program's next call.
 */
#include "platform/serial/MemoryLine.h"

namespace serial {

QByteArray MemoryPeer::takeWritten()
{
    QByteArray bytes;
    // Swapping hands the buffer over and leaves m_written empty in one step, so the next take
    // starts from nothing.
    bytes.swap(m_written);
    return bytes;
}

void MemoryPeer::send(const QByteArray &bytes)
{
    // Appends even while the line is closed; only close(), discardInput() or reading the buffer to
    // its end clears m_input.
    m_line.m_input.append(bytes);
}

qint64 MemoryPeer::pending() const
{
    // Counts from the read position: with 5 bytes sent and 2 read, 3 are pending.
    return m_line.m_input.size() - m_line.m_readPos;
}

void MemoryPeer::unplug()
{
    // The refusal is set first so the line cannot be reopened. close() then drops the waiting
    // input, and Io is set last so error() reports the loss.
    m_refuseOpen = LineError::NotFound;
    m_line.close();
    m_line.m_error = LineError::Io;
}

bool MemoryPeer::dtr() const
{
    return m_line.m_open && m_line.m_dtr;
}

bool MemoryLine::fail(LineError error)
{
    // Records the error and returns false, so each failing path is a single return.
    m_error = error;
    return false;
}

bool MemoryLine::open()
{
    if (m_open)
        return fail(LineError::InUse);
    // A refusal set on the peer is checked only after InUse, and m_openCount counts only
    // successful opens.
    if (m_peer.m_refuseOpen != LineError::None)
        return fail(m_peer.m_refuseOpen);
    m_open = true;
    // A copy, so a later setSettings does not change what openedSettings reports.
    m_openedSettings = m_settings;
    m_error = LineError::None;
    ++m_peer.m_openCount;
    return true;
}

void MemoryLine::close()
{
    if (!m_open)
        return;
    m_open = false;
    discardInput();
}

bool MemoryLine::write(const QByteArray &bytes)
{
    if (!m_open)
        return fail(LineError::NotOpen);
    m_peer.m_written.append(bytes);
    if (m_peer.m_onWrite)
        m_peer.m_onWrite(bytes);
    return true;
}

qint64 MemoryLine::bytesWaiting()
{
    return m_open ? m_input.size() - m_readPos : 0;
}

std::optional<quint8> MemoryLine::readByte()
{
    if (!m_open || m_readPos >= m_input.size())
        return std::nullopt;
    const quint8 byte = quint8(m_input.constData()[m_readPos++]);   // no copy-on-write check per byte
    // Once every byte is read, the buffer and position reset so m_input does not grow over a long
    // test: after sending 3 bytes and reading 3, both are 0.
    if (m_readPos == m_input.size()) {
        m_input.clear();
        m_readPos = 0;
    }
    return byte;
}

void MemoryLine::discardInput()
{
    m_input.clear();
    m_readPos = 0;
}

bool MemoryLine::carrierDetect()
{
    return m_open && m_peer.m_carrier;
}

QString MemoryLine::errorString() const
{
    switch (m_error) {
    case LineError::None: return {};
    case LineError::NotFound: return QStringLiteral("No such device");
    case LineError::InUse: return QStringLiteral("The line is already open");
    case LineError::NoPermission: return QStringLiteral("Permission denied");
    case LineError::Settings: return QStringLiteral("The line refused its settings");
    case LineError::NotOpen: return QStringLiteral("The line is not open");
    case LineError::Io: return QStringLiteral("Input/output error");
    }
    return {};
}

} // namespace serial
