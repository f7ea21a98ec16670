#pragma once
// One serial line as the link sees it: a byte pipe with carrier detect and DTR.
// The program polls it; nothing here signals or threads.

#include <QByteArray>
#include <QString>
#include <optional>

namespace serial {

// Line parameters as the settings text "9600,N,8,1" gives them.
struct LineSettings
{
    int baud = 9600;
    char parity = 'N';   // N, E, O, M or S
    int dataBits = 8;    // 5 to 8
    int stopBits = 1;    // 1 or 2

    bool operator==(const LineSettings &) const = default;
};

// "9600,N,8,1" -> settings; nullopt when the text is not a valid settings text.
std::optional<LineSettings> parseSettings(const QString &text);

// Why the last open (or I/O) of a line failed.
enum class LineError {
    None,
    NotFound,    // no such device
    InUse,       // opened already, by us or another program
    NoPermission,  // the user may not open the device
    Settings,    // the device refused the line settings
    NotOpen,     // I/O on a closed line
    Io,          // anything else the device reports
};

class SerialLine
{
public:
    virtual ~SerialLine() = default;

    // Settings used by the next open(); a line that is open keeps its own.
    void setSettings(const LineSettings &settings) { m_settings = settings; }
    const LineSettings &settings() const { return m_settings; }

    // False when the line cannot be opened (see error()); opening an open line fails with InUse.
    virtual bool open() = 0;
    // Closes the line and drops whatever input was waiting. Harmless when closed.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Writes and flushes at once; false (see error()) when closed or the device fails.
    virtual bool write(const QByteArray &bytes) = 0;
    // Bytes received and not yet read.
    virtual qint64 bytesWaiting() = 0;
    // One received byte, or nullopt when none is waiting.
    virtual std::optional<quint8> readByte() = 0;
    // Drops every received byte not yet read.
    virtual void discardInput() = 0;

    // Carrier detect from the far end; false on a closed line or where the device has no such line.
    virtual bool carrierDetect() = 0;
    // Data terminal ready. Remembered while closed and raised on open when set;
    // a line always drops DTR when it closes.
    virtual void setDtr(bool on) = 0;

    virtual LineError error() const = 0;
    virtual QString errorString() const = 0;

protected:
    LineSettings m_settings;
};

} // namespace serial
