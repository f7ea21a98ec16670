// Runs a fuzz target over files and folders of inputs, without the fuzzer:
// the suites replay each target's corpus this way. With --slowest, prints the
// time of the slowest input and fails when it exceeds the given milliseconds
// (for scripts/fuzz.sh; the suites never time anything).
//
// A busy machine slows even processor time (shared caches, memory and
// cores), by a third and more while a build runs beside. So the replay also
// times a fixed reference, work of the targets' kind in code no change to
// this tree can slow, at the same moments as the inputs: where the reference
// takes longer than it does on a quiet machine, an input's time is divided
// by the same factor before it is judged. A target made slower by its own
// code is slower against the reference too, busy machine or not.

#include "tests/fuzz/FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <optional>
#include <sqlite3.h>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

// What the reference costs in processor time on a quiet machine, warmed up:
// the least it took on the machine the targets' limits were set on (0.82 to
// 1.0 ms in moments of a busy one). Set low, it would excuse a slow input on
// a quiet machine; the load is never taken below 1.
constexpr double kReferenceQuietMs = 0.85;

// The reference is timed again once the inputs have taken this much
// processor time since it last was, so that each input is judged by the
// load of its own moment.
constexpr double kReferenceEveryMs = 200;

// The runs that tell an input slow every time from one slowed with the
// machine: an input over the limit (or else the slowest) is run this often,
// each run followed by one of the reference, and the best of each is taken.
constexpr int kConfirmRuns = 9;

// The processor time `run` takes, the best of `runs` runs.
template <typename Run>
double bestMs(int runs, Run &&run)
{
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        const double t = fuzz::cpuMs(run);
        best = best < 0 ? t : std::min(best, t);
    }
    return best;
}

void check(bool ok, const char *what, const char *detail)
{
    if (!ok) {
        std::fprintf(stderr, "reference: %s: %s\n", what, detail);
        std::exit(2);
    }
}

// The fixed work: 64 KiB of bytes made by a fixed rule, cut into frames at
// "~", each frame summed and stored with its sum in a SQLite file of the
// temporary root in one transaction, the rows read back and totalled, the
// file copied and both removed: parsing, memory, a database and files, as
// the targets do.
class Reference
{
public:
    Reference() : m_dir(fuzz::temporaryRoot())
    {
        check(m_dir.isValid(), "temporary folder", qPrintable(m_dir.errorString()));
        m_input.reserve(64 * 1024);
        quint32 state = 12345;
        while (m_input.size() < 64 * 1024) {
            state = state * 1103515245u + 12345u;
            const int c = int((state >> 16) % 80);
            m_input += c == 0 ? '~' : char(' ' + c);
        }
        m_file = QFile::encodeName(m_dir.filePath(QStringLiteral("reference.db")));
        m_copy = m_dir.filePath(QStringLiteral("copy.db"));
    }

    void operator()()
    {
        std::vector<std::pair<QByteArray, qint64>> frames;
        for (const QByteArray &frame : m_input.split('~')) {
            qint64 sum = 0;
            for (char c : frame)
                sum += uint8_t(c);
            frames.emplace_back(frame.trimmed(), sum);
        }
        QFile::remove(QString::fromLocal8Bit(m_file));
        sqlite3 *db = nullptr;
        check(sqlite3_open(m_file.constData(), &db) == SQLITE_OK, "open", sqlite3_errmsg(db));
        exec(db, "CREATE TABLE Frames (Id INTEGER PRIMARY KEY, Body TEXT, Sum INTEGER); BEGIN");
        sqlite3_stmt *insert = nullptr;
        check(sqlite3_prepare_v2(db, "INSERT INTO Frames (Body, Sum) VALUES (?, ?)", -1, &insert, nullptr) == SQLITE_OK,
              "prepare", sqlite3_errmsg(db));
        for (const auto &[body, sum] : frames) {
            sqlite3_bind_text(insert, 1, body.constData(), int(body.size()), SQLITE_STATIC);
            sqlite3_bind_int64(insert, 2, sum);
            check(sqlite3_step(insert) == SQLITE_DONE, "insert", sqlite3_errmsg(db));
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        exec(db, "COMMIT");
        sqlite3_stmt *total = nullptr;
        check(sqlite3_prepare_v2(db, "SELECT SUM(Sum) FROM Frames WHERE Body <> ''", -1, &total, nullptr) == SQLITE_OK,
              "prepare", sqlite3_errmsg(db));
        check(sqlite3_step(total) == SQLITE_ROW, "total", sqlite3_errmsg(db));
        sqlite3_finalize(total);
        sqlite3_close(db);
        QFile::remove(m_copy);
        check(QFile::copy(QString::fromLocal8Bit(m_file), m_copy), "copy", qPrintable(m_copy));
        QFile::remove(m_copy);
    }

private:
    static void exec(sqlite3 *db, const char *sql)
    {
        check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql, sqlite3_errmsg(db));
    }

    QTemporaryDir m_dir;
    QByteArray m_input;
    QByteArray m_file;
    QString m_copy;
};

// How much slower than quiet the machine runs the reference now: 1 at the
// least, so that a moment quieter than the reference's own measure never
// makes an input slower than it was.
double loadOf(double referenceMs) { return std::max(1.0, referenceMs / kReferenceQuietMs); }

void replayOne(const QByteArray &input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
}

struct Timed {
    QString path;
    QByteArray input;
    double ms = 0;        // as measured
    double load = 1;      // the reference's load at that moment
    double judged() const { return ms / load; }
};

} // namespace

int main(int argc, char **argv)
{
    double limitMs = -1;
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--slowest") && i + 1 < argc) {
            limitMs = QString::fromLocal8Bit(argv[++i]).toDouble();
            continue;
        }
        const QFileInfo info(arg);
        if (info.isDir()) {
            const QDir dir(arg);
            for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
                files << dir.filePath(name);
        } else if (info.isFile()) {
            files << arg;
        } else {
            std::fprintf(stderr, "no such input: %s\n", argv[i]);
            return 2;
        }
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: %s [--slowest ms] input-file-or-folder...\n", argv[0]);
        return 2;
    }

    const bool timed = limitMs >= 0;
    std::optional<Reference> reference;
    double load = 1;
    double referenceAt = 0;
    auto timeReference = [&] {
        load = loadOf(bestMs(3, *reference));
        referenceAt = fuzz::processCpuMs();
    };
    if (timed) {
#ifdef __GLIBC__
        // Memory freed stays with the process: otherwise each run pays for
        // the pages its allocations fault in again, more or less as the runs
        // before it left the heap, which times the same work differently.
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
#endif
        reference.emplace();
        // Its first runs pay for SQLite's and the files' first use.
        for (int i = 0; i < 5; ++i)
            (*reference)();
        timeReference();
    }

    // The slowest of the inputs within the limit, and those over it.
    Timed slowest;
    std::vector<Timed> over;
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 2;
        }
        const QByteArray input = file.readAll();
        fuzz::setCurrentInput(path);
        if (!timed) {
            replayOne(input);
            continue;
        }
        if (fuzz::processCpuMs() - referenceAt > kReferenceEveryMs)
            timeReference();
        const Timed t{path, input, bestMs(3, [&input] { replayOne(input); }), load};
        if (t.judged() > limitMs)
            over.push_back(t);
        else if (t.judged() > slowest.judged())
            slowest = t;
    }

    // The inputs over the limit, or else the slowest, are timed again, each
    // run beside a run of the reference, so that an input's time and the load
    // it is divided by come from the same moments; the first that stays over
    // the limit decides.
    if (over.empty() && timed) {
        over.push_back(slowest);
        slowest = Timed{};
    }
    std::sort(over.begin(), over.end(), [](const Timed &a, const Timed &b) { return a.judged() > b.judged(); });
    for (Timed &t : over) {
        fuzz::setCurrentInput(t.path);
        double referenceMs = -1;
        t.ms = -1;
        for (int i = 0; i < kConfirmRuns; ++i) {
            const double ms = fuzz::cpuMs([&t] { replayOne(t.input); });
            const double r = fuzz::cpuMs(*reference);
            t.ms = t.ms < 0 ? ms : std::min(t.ms, ms);
            referenceMs = referenceMs < 0 ? r : std::min(referenceMs, r);
        }
        t.load = loadOf(referenceMs);
        if (t.judged() > slowest.judged())
            slowest = t;
        if (t.judged() > limitMs)
            break;
    }

    fuzz::setCurrentInput(QString());
    std::printf("%lld inputs replayed\n", static_cast<long long>(files.size()));
    if (timed) {
        // The time judged, and the load it was divided by: the reference's
        // time at that moment over its quiet time.
        std::printf("slowest: %.2f ms at a load of %.2f (%s)\n", slowest.judged(), slowest.load,
                    qPrintable(slowest.path));
        if (slowest.judged() > limitMs)
            return 1;
    }
    return 0;
}
