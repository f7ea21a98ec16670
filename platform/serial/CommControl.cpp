/*
 * Implements the comm control over a SerialLine that a process-wide, replaceable factory creates
 * for the port number at each open. Parsed settings and DTR are handed to the line before it
 * opens, and the line is kept only while open. Reads and writes reach the line through openLine,
 * which throws PortNotOpen when there is none, and characters map one byte each through
 * Windows-1252. Failures leave as CommError, numbered and described through descriptionOf.
 */
#include "platform/serial/CommControl.h"

#include "platform/serial/DeviceLine.h"
#include "platform/serial/PortMap.h"
#include "platform/serial/Win1252.h"

#include <algorithm>
#include <climits>

namespace serial {
namespace {

std::shared_ptr<SerialLine> deviceLineFor(int port)
{
    // An empty device name means the number maps to no device, which setPortOpen reports as
    // InvalidPortNumber.
    const QString device = portDevice(port);
    if (device.isEmpty())
        return nullptr;
    return std::make_shared<DeviceLine>(device);
}

LineFactory &installedFactory()
{
    // Stays empty until setLineFactory installs a factory; lineFactory then falls back to the
    // default.
    static LineFactory factory;
    return factory;
}

} // namespace

CommError::CommError(int number, const QString &description, const QString &deviceReason, LineError lineError)
    : std::runtime_error(description.toStdString())
    , m_number(number)
    , m_description(description)
    , m_deviceReason(deviceReason)
    , m_lineError(lineError)
{
}

QString CommError::descriptionOf(int number)
{
    switch (number) {
    case InvalidPropertyValue: return QStringLiteral("Invalid property value");
    case InvalidPortNumber: return QStringLiteral("Invalid port number");
    case PortAlreadyOpen: return QStringLiteral("Port already open");
    case DeviceNotOpen: return QStringLiteral("The device is not open");
    case CouldNotSetCommState:
        return QStringLiteral("Could not set comm state, there may be one or more invalid comm port settings");
    case PortNotOpen: return QStringLiteral("Operation valid only when the port is open");
    }
    // Any number outside the six known ones gets this generic text.
    return QStringLiteral("Application-defined or object-defined error");
}

namespace {

[[noreturn]] void raise(int number)
{
    throw CommError(number, CommError::descriptionOf(number));
}

} // namespace

CommControl::~CommControl()
{
    if (m_line)
        m_line->close();
}

void CommControl::setSettings(const QString &text)
{
    const std::optional<LineSettings> parsed = parseSettings(text);
    // Assigning only after a successful parse keeps the old settings and text when the new text is
    // invalid.
    if (!parsed)
        raise(CommError::InvalidPropertyValue);
    m_settings = *parsed;
    m_settingsText = text;
}

void CommControl::setInputLen(int len)
{
    if (len < 0)
        raise(CommError::InvalidPropertyValue);
    m_inputLen = len;
}

bool CommControl::portOpen() const
{
    return m_line && m_line->isOpen();
}

void CommControl::setPortOpen(bool open)
{
    if (!open) {
        if (m_line) {
            m_line->close();
            m_line.reset();
        }
        return;
    }
    if (portOpen())
        raise(CommError::PortAlreadyOpen);
    // Drops a line that is held but no longer open before a new one is made.
    m_line.reset();

    const LineFactory factory = lineFactory();
    std::shared_ptr<SerialLine> line = factory(m_commPort);
    if (!line)
        raise(CommError::InvalidPortNumber);
    // Given before open() so that the line applies them as it opens.
    line->setSettings(m_settings);
    line->setDtr(m_dtrEnable);
    if (!line->open()) {
        // The classic number for callers that test ranges; the line's own
        // reason beside it for those that tell the operator why.
        int number = CommError::DeviceNotOpen;
        // Example: a device this user may not open gives NoPermission, thrown as 8005 with
        // "Permission denied" as the device reason; unlisted line errors keep 8012.
        switch (line->error()) {
        case LineError::NotFound: number = CommError::InvalidPortNumber; break;
        case LineError::InUse:
        case LineError::NoPermission: number = CommError::PortAlreadyOpen; break;
        case LineError::Settings: number = CommError::CouldNotSetCommState; break;
        default: break;
        }
        throw CommError(number, CommError::descriptionOf(number), line->errorString(), line->error());
    }
    // Kept only after a successful open, so a failed open leaves the control without a line.
    m_line = std::move(line);
}

SerialLine &CommControl::openLine()
{
    if (!portOpen())
        raise(CommError::PortNotOpen);
    return *m_line;
}

QString CommControl::input()
{
    SerialLine &line = openLine();
    qint64 count = line.bytesWaiting();
    // Example: with 10 bytes waiting and inputLen 4, four are read and six stay for the next call.
    if (m_inputLen > 0)
        count = std::min<qint64>(count, m_inputLen);
    QString text;
    while (count-- > 0) {
        const std::optional<quint8> byte = line.readByte();
        if (!byte)
            break;
        text.append(fromWin1252(*byte));
    }
    return text;
}

std::optional<QChar> CommControl::inputChar()
{
    const std::optional<quint8> byte = openLine().readByte();
    if (!byte)
        return std::nullopt;
    return fromWin1252(*byte);
}

void CommControl::output(const QString &text)
{
    outputBytes(toWin1252(text));
}

void CommControl::outputBytes(const QByteArray &bytes)
{
    SerialLine &line = openLine();
    if (!line.write(bytes))
        raise(CommError::DeviceNotOpen);
}

int CommControl::inBufferCount()
{
    // Clamped so a count beyond int range reads as INT_MAX instead of wrapping.
    return int(std::min<qint64>(openLine().bytesWaiting(), INT_MAX));
}

void CommControl::setInBufferCount(int count)
{
    if (count != 0)
        raise(CommError::InvalidPropertyValue);
    openLine().discardInput();
}

bool CommControl::cdHolding()
{
    return portOpen() && m_line->carrierDetect();
}

void CommControl::setDtrEnable(bool enable)
{
    m_dtrEnable = enable;
    // Reaches a held line at once; otherwise it is kept and given to the line at the next open.
    if (m_line)
        m_line->setDtr(enable);
}

void CommControl::setLineFactory(LineFactory factory)
{
    installedFactory() = std::move(factory);
}

LineFactory CommControl::lineFactory()
{
    const LineFactory &installed = installedFactory();
    return installed ? installed : LineFactory(deviceLineFor);
}

} // namespace serial
