#pragma once
// What the fuzz targets share: the property check that stops a run, the
// choices a target takes from its input, the program folder with the shipped
// databases, and the application object that widgets need.
//
// A target is written as ZEK_FUZZ_TARGET(data, size) { ... }. Every input
// starts from the same state, so that an input that fails fails again on its
// own. Under the fuzzer, an input that takes more processor time than
// ZEK_FUZZ_SLOW_MS (the best of three runs) is written beside the artifacts,
// named by ZEK_FUZZ_SLOW_PREFIX and its hash, for the plain build's replay to
// judge; without a prefix it stops the run, as a slow input is a fault.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include "platform/db/Schema.h"
#include "platform/ui/FakeServices.h"
#include <cstddef>
#include <cstdint>
#include <memory>

namespace fuzz {

// Reports a broken property with the input's name (when replaying) and stops.
[[noreturn]] void fail(const char *file, int line, const char *condition, const QString &detail);

// The input being replayed, named in a failure report.
void setCurrentInput(const QString &name);

// The milliseconds of processor time `run` takes in this process: an input's
// cost without the time other programs on a busy machine held the processor.
double processCpuMs();
template <typename Run>
double cpuMs(Run &&run)
{
    const double start = processCpuMs();
    run();
    return processCpuMs() - start;
}

#define FUZZ_CHECK(condition, detail)                                        \
    do {                                                                     \
        if (!(condition))                                                    \
            ::fuzz::fail(__FILE__, __LINE__, #condition, (detail));          \
    } while (0)

#define ZEK_FUZZ_TARGET(data, size) void fuzz::fuzzOne(const uint8_t *data, size_t size)
void fuzzOne(const uint8_t *data, size_t size);

// A frame as the unit sends it, built here rather than by the codec under
// test: "^", the address, type and payload, a comma, the byte sum from the
// address to that comma (plus `checksumOffset`, to spoil it) modulo 256 in
// three digits, "~".
inline QByteArray unitFrame(const QByteArray &addressTypePayload, int checksumOffset = 0)
{
    const QByteArray body = addressTypePayload + ',';
    int sum = 0;
    for (char c : body)
        sum += uint8_t(c);
    return '^' + body + QByteArray::number((sum + checksumOffset) % 256).rightJustified(3, '0') + '~';
}

inline QByteArray unitFrame(int address, int type, const QByteArray &payload)
{
    return unitFrame(QByteArray::number(address).rightJustified(2, '0') + ','
                     + QByteArray::number(type).rightJustified(2, '0') + ',' + payload);
}

// The SHA-1 of a file's bytes, empty when it cannot be read.
QByteArray digest(const QString &path);

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Takes choices off the front of the input; a spent input gives zeros.
class Choices
{
public:
    explicit Choices(QByteArray input) : m_input(std::move(input)) {}
    uint8_t byte() { return m_pos < m_input.size() ? uint8_t(m_input[m_pos++]) : 0; }
    // 0 to n - 1.
    int below(int n) { return n <= 1 ? 0 : byte() % n; }
    bool flag() { return byte() & 1; }
    // The next part up to `separator` (not included), or the rest.
    QByteArray until(char separator);
    QByteArray rest();
    bool done() const { return m_pos >= m_input.size(); }

private:
    QByteArray m_input;
    qsizetype m_pos = 0;
};

// A program folder in a temporary directory (in memory where the system has
// one), with the shipped template databases written once beside it.
class ProgramFolder
{
public:
    ProgramFolder();
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    // Replaces `name` in the folder with a fresh copy of the template `proto`.
    void fresh(const QString &proto, const QString &name);
    // The template database `proto` itself, never to be written.
    QString pristine(const QString &proto) const { return m_templates.filePath(proto); }

private:
    QTemporaryDir m_templates;
    QTemporaryDir m_dir;
};

// The template of a temporary folder's path: in memory when the system has a
// writable one, inside a folder of the run that is removed when it exits.
QString temporaryRoot();

// The widgets' application object, made once (offscreen).
void ensureApplication();

// A value of the field's type made from a piece of the input, for the rows of
// a file a target builds.
QVariant valueFor(const db::FieldDef &field, const QString &piece);

// A program run in its own folder, with scripted message boxes: the state of
// the targets that drive whole commands. Made once per target.
struct Program {
    Program();
    ProgramFolder folder;
    ui::ScopedFakeServices boxes;
};

} // namespace fuzz
