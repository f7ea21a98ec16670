#pragma once
// A serial line over a real device (a serial port or a pseudo-terminal), opened
// by its path, without flow control.

#include "platform/serial/SerialLine.h"

#include <QSerialPort>

namespace serial {

class DeviceLine final : public SerialLine
{
public:
    explicit DeviceLine(const QString &devicePath);
    ~DeviceLine() override;

    QString devicePath() const { return m_path; }

    bool open() override;
    void close() override;
    bool isOpen() const override { return m_port.isOpen(); }
    bool write(const QByteArray &bytes) override;
    qint64 bytesWaiting() override;
    std::optional<quint8> readByte() override;
    void discardInput() override;
    bool carrierDetect() override;
    void setDtr(bool on) override;
    LineError error() const override { return m_error; }
    QString errorString() const override { return m_errorString; }

private:
    bool fail(LineError error, const QString &text);
    void pull();  // moves what the device holds into the port's buffer, without waiting

    QString m_path;
    QSerialPort m_port;
    bool m_dtr = true;
    LineError m_error = LineError::None;
    QString m_errorString;
};

} // namespace serial
