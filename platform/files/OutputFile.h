#pragma once
// A file written from start to end (an export), created or replaced, with the
// run-time's file error numbers: 61 "Disk full", 76 "Path not found", 75
// "Path/File access error", 52 "Bad file name or number", 67 "Too many files",
// 57 "Device I/O error", raised as vb::Error. Writes are gathered in a buffer;
// close() writes what is left and reports a late failure.
//
// The file is written beside its name and renamed over it when whole, so a
// process killed meanwhile leaves the name as it was (the previous file, or
// none). A write that fails for a reported reason (a full disk) still puts
// what was written under the name. A device (an existing name that is not a
// plain file) is written directly. The name is taken as given.
//
// The file beside the name is ".<name>~<hex>", held by its writer (an
// advisory lock) while it is written. Opening a name first removes what
// writers of that name killed before they finished left there.

#include <QString>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace files {

// Removes from `folder` the hidden partial files of the names `isTarget`
// accepts that no writer holds any more (its writer was killed). A partial
// file still being written, by this process or another, stays, and so does
// every file not named as a partial file is. Does nothing where the writers
// cannot hold their files (not a Unix system).
void removeAbandonedOutput(const QString &folder, const std::function<bool(const QString &name)> &isTarget);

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
    // Writes the buffer out, closes the file and gives it its name; the name
    // gets what was written even when this fails.
    void close();

private:
    void flushBuffer();
    // Closes the file and, when it was written beside its name, renames it
    // over the name; returns the run-time's number of a failure, else 0.
    int finish();
    [[noreturn]] void fail(int error);

    std::FILE *m_file = nullptr;
    std::string m_buffer;
    QString m_target;  // the name asked for
    QString m_written; // the file written: m_target, or the one beside it
    int m_lock = -1;   // what holds the file beside the name while it is written
};

} // namespace files
