#pragma once
// The passive network monitor's plain parts: which box shows a station's
// frames, the statistics texts, the raw line reader behind the log window and
// the capture file comm.log.

#include <QString>
#include <cstdint>
#include <functional>

// While set, the monitor reads raw lines (PutLog) instead of frames.
inline bool LogViewActive = false;
// While set, every raw character the log window shows goes to the capture
// file, which is open exactly while this is set.
inline bool CaptureOn = false;
// comm.log in the program folder; set each time the monitor window activates.
inline QString CaptureFilePath;

// The station a frame's address names.
enum class Station { None, PC, JournalPrinter, ReceiptPrinter, PhoneAdapter, Slave1 };
// 0 PC, 16 journal printer, 32 receipt printer, 48 phone adapter, 64 slave 1;
// any other address shows in no station box.
Station StationOfAddress(int address);

// "% Errors": the whole-number part of errors / packets * 100, then "%".
QString ErrorPercentText(int32_t errors, int32_t packets);

// Empties and opens CaptureFilePath and sets CaptureOn. False (capture stays
// off) when the file cannot be opened.
bool OpenCaptureFile();
// Closes the capture file and clears CaptureOn; harmless when closed. False
// when something shown since the capture began could not be written to the
// file whole, or not put on the disk.
bool CloseCaptureFile();
// Writes text as the log window shows it (line ends as CR LF) to the open
// capture file.
void WriteCapture(const QString &text);

// Reads raw lines from the program's serial port, one character at a time.
// The capture takes each character as the log window shows it, so that it
// holds what the window showed while capturing, whether or not its lines end.
class RawLineReader
{
public:
    // Reads up to a carriage return, handing every character kept (a line
    // feed as a blank) to show, and to the capture file when CaptureOn. At the
    // carriage return show gets "\r\n" and the result is 0. -1 after a
    // second without a character, as soon as keepReading() says no more (raw
    // mode left), or when the port fails, without a word: whoever holds the
    // line tells what became of it (ReportLineFailure).
    int16_t readLine(const std::function<void(const QString &)> &show, const std::function<bool()> &keepReading);

    // The line read so far and not yet ended (its last characters only, past
    // the length of the log window's text).
    QString pending() const { return m_line; }
    void clear() { m_line.clear(); }

private:
    QString m_line;
};
