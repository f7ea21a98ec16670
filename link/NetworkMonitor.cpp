#include "link/NetworkMonitor.h"

#include "link/LinkPort.h"
#include "platform/files/OutputFile.h"
#include "platform/serial/LinkClock.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Win1252.h"

namespace {

using serial::LinkClock;

// Silence after which PutLog gives up on the current line for now.
constexpr qint64 kCharWaitMs = 1000;
constexpr qint64 kPollStepMs = 10;

files::AppendFile &captureFile()
{
    static files::AppendFile file;
    return file;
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
    if (!captureFile().open(CaptureFilePath, files::AppendFile::Start::Empty))
        return false;
    CaptureOn = true;
    return true;
}

void CloseCaptureFile()
{
    captureFile().close();
    CaptureOn = false;
}

void WriteCaptureLine(const QString &line)
{
    captureFile().append(vb::toWin1252(line) + "\r\n");
}

int16_t RawLineReader::readLine(const std::function<void(const QString &)> &show)
{
    serial::CommControl &port = MSComm1();
    LinkClock &clock = LinkClock::instance();
    try {
        for (;;) {
            const bool arrived = clock.pollUntil(clock.now() + kCharWaitMs,
                                                 [&] { return port.inBufferCount() > 0; },
                                                 LinkClock::Wait::Yielding, kPollStepMs);
            if (!arrived)
                return -1;
            const QString c = port.input();
            if (c.isEmpty())
                continue;
            if (c == QLatin1String("\r")) {
                if (CaptureOn)
                    WriteCaptureLine(m_line);
                m_line.clear();
                show(QStringLiteral("\r\n"));
                return 0;
            }
            const QString kept = c == QLatin1String("\n") ? QStringLiteral(" ") : c;
            show(kept);
            m_line += kept;
        }
    } catch (const serial::CommError &e) {
        ui::msgBox(e.description() + QStringLiteral(" [") + m_line + QStringLiteral("] ")
                       + QString::number(e.number()) + QStringLiteral(" in Sub PutLog"),
                   ui::Buttons::OK, ui::Icon::None, ui::NoTitle);
        return -1;
    }
}
