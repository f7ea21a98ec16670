#include "link/NetworkMonitor.h"

#include "link/LinkPort.h"
#include "platform/files/OutputFile.h"
#include "platform/serial/LinkClock.h"
#include "platform/vb/Win1252.h"

#include <utility>

namespace {

using serial::LinkClock;

// Silence after which PutLog gives up on the current line for now.
constexpr qint64 kCharWaitMs = 1000;
constexpr qint64 kPollStepMs = 10;

// What the log window keeps of its text, and so of the line shown in it.
constexpr qsizetype kMaxLine = 4096;
constexpr qsizetype kKeptLine = 1024;

struct Capture {
    files::AppendFile file;
    bool failed = false;   // something shown could not be written
};

Capture &capture()
{
    static Capture c;
    return c;
}

} // namespace

Station StationOfAddress(int address)
{
    switch (address) {
    case 0: return Station::PC;
    case 16: return Station::JournalPrinter;
    case 32: return Station::ReceiptPrinter;
    case 48: return Station::PhoneAdapter;
    case 64: return Station::Slave1;
    default: return Station::None;
    }
}

QString ErrorPercentText(int32_t errors, int32_t packets)
{
    const qint64 percent = packets > 0 ? qint64(errors) * 100 / packets : 0;
    return QString::number(percent) + QLatin1Char('%');
}

bool OpenCaptureFile()
{
    CloseCaptureFile();
    capture().failed = false;
    if (!capture().file.open(CaptureFilePath, files::AppendFile::Start::Empty))
        return false;
    CaptureOn = true;
    return true;
}

bool CloseCaptureFile()
{
    Capture &c = capture();
    if (c.file.isOpen() && !c.file.sync())
        c.failed = true;
    c.file.close();
    CaptureOn = false;
    return !std::exchange(c.failed, false);
}

void WriteCapture(const QString &text)
{
    if (!capture().file.append(vb::toWin1252(text)))
        capture().failed = true;
}

int16_t RawLineReader::readLine(const std::function<void(const QString &)> &show,
                                const std::function<bool()> &keepReading)
{
    serial::CommControl &port = MSComm1();
    LinkClock &clock = LinkClock::instance();
    const auto shown = [&](const QString &text) {
        show(text);
        if (CaptureOn)
            WriteCapture(text);
    };
    try {
        for (;;) {
            bool stop = false;
            const bool arrived = clock.pollUntil(clock.now() + kCharWaitMs, [&] {
                return (stop = !keepReading()) || port.inBufferCount() > 0;
            }, LinkClock::Wait::Yielding, kPollStepMs);
            if (!arrived || stop)
                return -1;
            const QString c = port.input();
            if (c.isEmpty())
                continue;
            if (c == QLatin1String("\r")) {
                m_line.clear();
                shown(QStringLiteral("\r\n"));
                return 0;
            }
            const QString kept = c == QLatin1String("\n") ? QStringLiteral(" ") : c;
            shown(kept);
            m_line += kept;
            // A line that never ends (a unit that only polls) is kept as the window keeps it.
            if (m_line.size() > kMaxLine)
                m_line = m_line.right(kKeptLine);
        }
    } catch (const serial::CommError &) {
        // The port closed under the reader (the device gone): the monitor
        // tells the lost line as every window does.
        return -1;
    }
}
