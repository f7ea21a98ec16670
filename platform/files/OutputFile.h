#pragma once
// A file written from start to end (an export), created or replaced when it is
// opened, with the run-time's file error numbers: 61 "Disk full", 76 "Path not
// found", 75 "Path/File access error", 52 "Bad file name or number", 67 "Too
// many files", 57 "Device I/O error", raised as vb::Error. Writes are gathered
// in a buffer; close() writes what is left and reports a late failure.

#include <QString>

#include <cstdio>
#include <string>
#include <string_view>

namespace files {

class OutputFile
{
public:
    static constexpr int DiskFull = 61;

    OutputFile() = default;
    ~OutputFile();   // closes without reporting
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    void open(const QString &path);
    bool isOpen() const { return m_file != nullptr; }
    void write(std::string_view bytes);
    // Writes the buffer out and closes the file; the file keeps what was written
    // even when this fails.
    void close();

private:
    void flushBuffer();
    [[noreturn]] void fail(int error);

    std::FILE *m_file = nullptr;
    std::string m_buffer;
};

} // namespace files
