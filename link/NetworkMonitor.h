#pragma once
// The passive network monitor's plain parts: which box shows a station's
// frames, the statistics texts, the raw line reader behind the log window and
// the capture file comm.log.

#include <QString>
#include <cstdint>
#include <functional>

// While set, the monitor reads raw lines (PutLog) instead of frames.
inline bool LogViewActive = false;
// While set, every complete raw line goes to the capture file, which is open
// exactly while this is set.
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
// Closes the capture file and clears CaptureOn; harmless when closed.
void CloseCaptureFile();
// Writes one line and its line end to the open capture file.
void WriteCaptureLine(const QString &line);

// Reads raw lines from the program's serial port, one character at a time.
// A line not finished when the line goes quiet is kept for the next call, so
// the capture holds every line the log window shows, in one piece.
class RawLineReader
{
public:
    // Reads up to a carriage return, handing every character kept (a line
    // feed as a blank) to show. At the carriage return the line goes to the
    // capture file when CaptureOn, show gets "\r\n", and the result is 0.
    // -1 after a second without a character, or after a port error, which is
    // reported in a message box.
    int16_t readLine(const std::function<void(const QString &)> &show);

    // The line read so far and not yet ended.
    QString pending() const { return m_line; }
    void clear() { m_line.clear(); }

private:
    QString m_line;
};
