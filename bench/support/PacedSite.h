#pragma once
// What the benchmarks of whole conversations stand on: a program folder in a
// temporary directory with working copies of the shipped databases
// (siteconfig.mdb, Site1.mdb, Profile0.mdb, Trans.mdb), the current site
// "Bench" (site 1 on Profile0.mdb, direct on port 1), ZEK.ini naming port 1,
// scripted message boxes, and the unit emulator behind a pseudo-terminal paced
// at the given baud rate (every port 1 to 4 opens it).
//
// Use: script unit(), start(), then around the timed command call
// resetCounters() before it and stop() after it; report() prints the
// measurement and the ratio of the elapsed time to
//     line time of the bytes both ways
//   + the time the quiet line waited on the unit (its answer gaps and the
//     quiet before each token offer taken; PacedPtyUnit.h)
//   + the office's own waits the conversation prescribes that do not fall
//     inside such a stretch (the caller knows them).

#include "platform/ui/FakeServices.h"
#include "tests/support/PacedPtyUnit.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace bench {

class PacedSite {
public:
    explicit PacedSite(int baud = 9600);
    virtual ~PacedSite();
    PacedSite(const PacedSite &) = delete;
    PacedSite &operator=(const PacedSite &) = delete;

    // False when the folder or the pseudo-terminal could not be made; error()
    // says why, and nothing else may be used.
    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    // A file of the program folder.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    unitemu::PacedPtyUnit &line() { return *m_line; }
    unitemu::UnitEmulator &unit() { return m_line->unit(); }
    ui::FakeServices &boxes() { return m_boxes->fake; }

    // The emulator's thread.
    void start()
    {
        if (m_line)
            m_line->start();
    }
    void stop()
    {
        if (m_line)
            m_line->stop();
    }
    void resetCounters()
    {
        if (m_line)
            m_line->resetCounters();
    }

    // The baseline above for these office waits, in milliseconds.
    double baselineMs(double officeWaitsMs) const;
    // Prints bytes, times and "<what> time / (line time + waits): r (goal: at
    // most g)"; returns r.
    double report(const char *what, qint64 elapsedMs, double officeWaitsMs, double goal) const;

protected:
    void fail(const QString &why)
    {
        if (m_error.isEmpty())
            m_error = why;
    }

private:
    QTemporaryDir m_dir;
    QString m_error;
    std::unique_ptr<ui::ScopedFakeServices> m_boxes;
    std::unique_ptr<unitemu::PacedPtyUnit> m_line;
};

} // namespace bench
