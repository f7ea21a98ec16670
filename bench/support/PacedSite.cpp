/*
 * PacedSite builds and tears down the program folder, global state and paced unit for
 * whole-conversation benchmarks, and turns a measured time into a ratio against a baseline. The
 * constructor returns early only when the temporary folder is missing. Other failures go through
 * fail(), which keeps just the first message, and setup carries on, so ok() and error() report the
 * earliest problem. report() divides the elapsed time by line time plus unit waits plus the
 * caller's office waits.
 */
#include "bench/support/PacedSite.h"

#include "bench/support/BenchSite.h"
#include "link/LinkControl.h"
#include "link/LinkPort.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ini/IniFile.h"
#include "state/Objects.h"
#include "state/SharedState.h"
#include "templates/TemplateWriter.h"
#include "templates/Templates.h"

#include <cstdio>

namespace bench {

PacedSite::PacedSite(int baud)
{
    // Without the folder there is nowhere to put the databases, so nothing further is attempted.
    if (!m_dir.isValid()) {
        fail(QStringLiteral("no temporary folder"));
        return;
    }
    QString error;
    if (!templates::writeAllTemplates(m_dir.path(), &error))
        fail(QStringLiteral("templates: ") + error);
    const std::pair<QString, QString> copies[] = {
        {templates::kSiteConfigProto, QStringLiteral("siteconfig.mdb")},
        {templates::kSiteProto, QStringLiteral("Site1.mdb")},
        {templates::kProfileProto, QStringLiteral("Profile0.mdb")},
        {templates::kTransProto, QStringLiteral("Trans.mdb")},
    };
    for (const auto &[proto, name] : copies) {
        try {
            // Each template file is copied to its working name; an exception from the copy is
            // recorded instead of escaping the constructor.
            files::copyFile(path(proto), path(name));
        } catch (...) {
            fail(QStringLiteral("cannot copy ") + proto);
        }
    }
    // Shared state is reset and the bench site selected only after the program folder points at
    // the temporary directory.
    files::setProgramFolder(m_dir.path());
    ResetSharedState();
    selectBenchSite();
    CommPortNumber = 1;
    AckTimeout = 2;
    Objects &objects = Objects::instance();
    // Init1, the file's CommPort key, CommPortNumber and MSComm1 all name port 1, so every route
    // to the port agrees.
    objects.Init1.setFile(path(QStringLiteral("ZEK.ini")));
    objects.Init1.setSection(QStringLiteral("Configuration"));
    ini::writeKey(path(QStringLiteral("ZEK.ini")), QStringLiteral("Configuration"), QStringLiteral("CommPort"),
                  QStringLiteral("1"));
    MSComm1().setCommPort(1);
    m_boxes = std::make_unique<ui::ScopedFakeServices>();
    m_line = std::make_unique<unitemu::PacedPtyUnit>(baud);
    if (!m_line->ok())
        fail(QStringLiteral("no pseudo-terminal"));
}

PacedSite::~PacedSite()
{
    // The link is closed before the emulator thread stops, and global state and the program folder
    // are reset last.
    CloseLink();
    stop();
    m_line.reset();
    m_boxes.reset();
    ResetSharedState();
    files::resetProgramFolder();
}

double PacedSite::baselineMs(double officeWaitsMs) const
{
    return m_line->lineMs() + m_line->unitWaitMs() + officeWaitsMs;
}

double PacedSite::report(const char *what, qint64 elapsedMs, double officeWaitsMs, double goal) const
{
    const double baseline = baselineMs(officeWaitsMs);
    const double ratio = baseline > 0 ? double(elapsedMs) / baseline : 0.0;
    std::printf("bytes: %lld from the unit, %lld from the office\n",
                static_cast<long long>(m_line->bytesFromUnit()), static_cast<long long>(m_line->bytesFromOffice()));
    std::printf("%s %lld ms; line time %.0f ms + the unit's waits %.0f ms + the office's waits %.0f ms = %.0f ms\n",
                what, static_cast<long long>(elapsedMs), m_line->lineMs(), m_line->unitWaitMs(), officeWaitsMs,
                baseline);
    std::printf("%s time / (line time + waits): %.3f (goal: at most %.2f)\n", what, ratio, goal);
    return ratio;
}

} // namespace bench
