#pragma once
// The comm control: a port number, a settings text and text in and out over
// whatever SerialLine that port number opens. Characters on the wire are
// Windows-1252, one byte per character.
//
// Failures are thrown as CommError with the control's classic error numbers so
// that callers can show "description (number)" or test a range of numbers.

#include "platform/serial/SerialLine.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace serial {

class CommError : public std::runtime_error
{
public:
    // Numbers thrown by CommControl.
    enum : int {
        InvalidPropertyValue = 380,   // "Invalid property value"
        InvalidPortNumber = 8002,     // "Invalid port number"
        PortAlreadyOpen = 8005,       // "Port already open"
        DeviceNotOpen = 8012,         // "The device is not open"
        CouldNotSetCommState = 8015,  // "Could not set comm state, there may be one or more invalid comm port settings"
        PortNotOpen = 8018,           // "Operation valid only when the port is open"
    };

    CommError(int number, const QString &description, const QString &deviceReason = QString(),
              LineError lineError = LineError::None);
    int number() const { return m_number; }
    QString description() const { return m_description; }
    // What the device itself said when it would not open ("Permission denied"),
    // where the number alone does not tell it; empty otherwise.
    QString deviceReason() const { return m_deviceReason; }
    // The line's own error behind the number (None where no line was asked).
    LineError lineError() const { return m_lineError; }

    static QString descriptionOf(int number);

private:
    int m_number;
    QString m_description;
    QString m_deviceReason;
    LineError m_lineError = LineError::None;
};

// Returns the line for a port number, or nullptr when the number names no port.
// The control calls it at each open and keeps the line only while open.
using LineFactory = std::function<std::shared_ptr<SerialLine>(int port)>;

class CommControl
{
public:
    CommControl() = default;
    ~CommControl();  // closes the port
    CommControl(const CommControl &) = delete;
    CommControl &operator=(const CommControl &) = delete;

    // Port number. Never throws; a number changed while open applies at the next
    // open. A number that opens no port fails there with InvalidPortNumber.
    int commPort() const { return m_commPort; }
    void setCommPort(int port) { m_commPort = port; }

    // "9600,N,8,1"; an invalid text throws InvalidPropertyValue and changes nothing.
    // Applies at the next open.
    QString settings() const { return m_settingsText; }
    void setSettings(const QString &text);

    // Most characters one input() returns; 0 returns all waiting. Negative throws
    // InvalidPropertyValue.
    int inputLen() const { return m_inputLen; }
    void setInputLen(int len);

    bool portOpen() const;
    // true opens the port; false closes it (harmless when closed). Opening throws
    // PortAlreadyOpen when it is open or the device is in use (also by another
    // CommControl), InvalidPortNumber for a number without a device,
    // CouldNotSetCommState for refused settings, DeviceNotOpen for other failures.
    // input(), output() and inBufferCount throw PortNotOpen while closed; a write
    // the device fails throws DeviceNotOpen.
    void setPortOpen(bool open);

    // Up to inputLen() received characters; "" when none is waiting.
    QString input();
    // The next received character, or nothing when none is waiting: one
    // character of input() without building a text, for readers that take
    // the line a character at a time.
    std::optional<QChar> inputChar();
    // Writes the text as Windows-1252 (unmappable characters as '?') and flushes.
    void output(const QString &text);
    // Writes bytes as they stand (the control's binary output) and flushes.
    void outputBytes(const QByteArray &bytes);

    // Characters received and not yet read; setting 0 discards them (any other
    // value throws InvalidPropertyValue).
    int inBufferCount();
    void setInBufferCount(int count);

    // Carrier detect; false while the port is closed.
    bool cdHolding();

    // DTR while the port is open (on by default); dropping it on an open port
    // drops the line at once.
    bool dtrEnable() const { return m_dtrEnable; }
    void setDtrEnable(bool enable);

    // The line every CommControl opens; an empty factory restores the default,
    // which opens a DeviceLine on portDevice(port) (see PortMap.h).
    static void setLineFactory(LineFactory factory);
    static LineFactory lineFactory();

private:
    SerialLine &openLine();  // throws PortNotOpen when closed

    int m_commPort = 1;
    QString m_settingsText = QStringLiteral("9600,N,8,1");
    LineSettings m_settings;
    int m_inputLen = 0;
    bool m_dtrEnable = true;
    std::shared_ptr<SerialLine> m_line;
};

} // namespace serial
