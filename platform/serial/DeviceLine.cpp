#include "platform/serial/DeviceLine.h"

#include <QFile>

#include <cerrno>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace serial {
namespace {

QSerialPort::Parity toParity(char p)
{
    switch (p) {
    case 'E': return QSerialPort::EvenParity;
    case 'O': return QSerialPort::OddParity;
    case 'M': return QSerialPort::MarkParity;
    case 'S': return QSerialPort::SpaceParity;
    default: return QSerialPort::NoParity;
    }
}

LineError classify(QSerialPort::SerialPortError e)
{
    switch (e) {
    case QSerialPort::NoError: return LineError::None;
    case QSerialPort::DeviceNotFoundError: return LineError::NotFound;
    case QSerialPort::PermissionError:  // also a device another program holds (its lock)
    case QSerialPort::OpenError: return LineError::InUse;
    case QSerialPort::UnsupportedOperationError: return LineError::Settings;
    case QSerialPort::NotOpenError: return LineError::NotOpen;
    default: return LineError::Io;
    }
}

// Upper bound for handing a write to the driver: generous, the driver normally
// takes a whole frame at once.
constexpr int kWriteTimeoutMs = 5000;

} // namespace

DeviceLine::DeviceLine(const QString &devicePath) : m_path(devicePath)
{
    m_port.setPortName(devicePath);
}

DeviceLine::~DeviceLine()
{
    close();
}

bool DeviceLine::fail(LineError error, const QString &text)
{
    m_error = error;
    m_errorString = text;
    return false;
}

bool DeviceLine::open()
{
    if (m_port.isOpen())
        return fail(LineError::InUse, QStringLiteral("The line is already open"));
    m_port.clearError();
    if (!m_port.open(QIODevice::ReadWrite)) {
        // A device this user may not open at all, told apart from one that
        // is held: the operator has a step to take for the first.
#ifndef Q_OS_WIN
        if (m_port.error() == QSerialPort::PermissionError
            && ::access(QFile::encodeName(m_path).constData(), R_OK | W_OK) != 0 && errno == EACCES)
            return fail(LineError::NoPermission, QStringLiteral("Permission denied"));
        // Otherwise a permission refusal is another program's lock on it.
        if (m_port.error() == QSerialPort::PermissionError)
            return fail(LineError::InUse, QStringLiteral("In use by another program"));
#endif
        return fail(classify(m_port.error()), m_port.errorString());
    }

    const bool applied = m_port.setBaudRate(m_settings.baud)
        && m_port.setDataBits(QSerialPort::DataBits(m_settings.dataBits))
        && m_port.setParity(toParity(m_settings.parity))
        && m_port.setStopBits(m_settings.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop)
        && m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!applied) {
        const QString text = m_port.errorString();
        m_port.close();
        return fail(LineError::Settings, text);
    }
    // Not every device has modem control lines (a pseudo-terminal has none).
    m_port.setDataTerminalReady(m_dtr);
    m_port.clearError();
    m_port.clear(QSerialPort::Input);
    m_error = LineError::None;
    m_errorString.clear();
    return true;
}

void DeviceLine::close()
{
    if (m_port.isOpen())
        m_port.close();
}

bool DeviceLine::write(const QByteArray &bytes)
{
    if (!m_port.isOpen())
        return fail(LineError::NotOpen, QStringLiteral("The line is not open"));
    if (m_port.write(bytes) != bytes.size())
        return fail(classify(m_port.error()), m_port.errorString());
    while (m_port.bytesToWrite() > 0) {
        if (!m_port.waitForBytesWritten(kWriteTimeoutMs)) {
            const QString text = m_port.errorString();
            const LineError error = classify(m_port.error());
            m_port.clearError();
            return fail(error == LineError::None ? LineError::Io : error, text);
        }
    }
    return true;
}

void DeviceLine::pull()
{
    if (!m_port.isOpen())
        return;
    // A zero wait reads whatever the driver holds into the port's buffer; it
    // reports a time-out when there was nothing, which is no fault.
    if (!m_port.waitForReadyRead(0)) {
        const QSerialPort::SerialPortError e = m_port.error();
        if (e != QSerialPort::NoError && e != QSerialPort::TimeoutError) {
            m_error = classify(e);
            m_errorString = m_port.errorString();
        }
        m_port.clearError();
        // A device that went away (unplugged adapter, hung-up terminal) will never
        // deliver again: close, so that the next use fails at once instead of
        // waiting out a time-out.
        if (e == QSerialPort::ResourceError || e == QSerialPort::ReadError)
            m_port.close();
    }
}

qint64 DeviceLine::bytesWaiting()
{
    if (!m_port.isOpen())
        return 0;
    pull();
    return m_port.bytesAvailable();
}

std::optional<quint8> DeviceLine::readByte()
{
    if (!m_port.isOpen())
        return std::nullopt;
    if (m_port.bytesAvailable() == 0)
        pull();
    char c = 0;
    if (!m_port.getChar(&c))
        return std::nullopt;
    return quint8(c);
}

void DeviceLine::discardInput()
{
    if (!m_port.isOpen())
        return;
    pull();
    m_port.clear(QSerialPort::Input);
    m_port.clearError();
}

bool DeviceLine::carrierDetect()
{
    if (!m_port.isOpen())
        return false;
    const bool up = m_port.pinoutSignals() & QSerialPort::DataCarrierDetectSignal;
    m_port.clearError();
    return up;
}

void DeviceLine::setDtr(bool on)
{
    m_dtr = on;
    if (m_port.isOpen()) {
        m_port.setDataTerminalReady(on);
        m_port.clearError();
    }
}

} // namespace serial
