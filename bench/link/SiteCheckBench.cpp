// The read of the site's row that a command makes before each frame it
// sends (CheckCommandSite), over a siteconfig.mdb of a few sites, as a share
// of the time the shortest record frame (a Card, 28 bytes, and its one-byte
// answer) takes on a 9600-baud line. Goal: at most 1% of it.

#include "bench/Goals.h"
#include "bench/RatioReporter.h"
#include "bench/support/BenchTemplate.h"
#include "platform/db/Database.h"
#include "platform/files/ProgramFolder.h"
#include "state/CommandSite.h"
#include "state/SharedState.h"
#include "state/SitesTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr double kFrameSeconds = 29 * 10.0 / 9600.0;

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Ten sites; site 1 current, as a pick leaves it.
void makeSites()
{
    bench::writeTemplateAs(templates::kSiteConfigProto, folder().path(), QStringLiteral("siteconfig.mdb"));
    db::Database d = OpenSiteConfig();
    for (int n = 2; n <= 10; ++n)
        d.execute(QStringLiteral("INSERT INTO \"Sites\" (\"Site Number\", \"Site Description\", \"Profile\", "
                                 "\"Connection Type\", \"Comm Port\") VALUES (?, ?, 'Profile0.mdb', 'Direct', '1')"),
                  {QString::number(n), QStringLiteral("Site %1").arg(n)});
    SetCurrentSite(SelectionFromRow(*FindSiteByNumber(d, QStringLiteral("1"))), true);
}

void Check_BeforeAFrame(benchmark::State &state)
{
    const CommandSite site(SiteUse::Unit, true);
    if (!site.taken()) {
        state.SkipWithError("the site was not taken");
        return;
    }
    for (auto _ : state)
        CheckCommandSite();
}

BENCHMARK(Check_BeforeAFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    files::setProgramFolder(folder().path());
    makeSites();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double check = reporter.time("Check_BeforeAFrame");
    Goals goals;
    if (const auto r = goals.ratio("site check / frame line time", check, kFrameSeconds * 1e6, 0.01))
        std::printf("\nreading the site's row before a frame / a Card frame at 9600 baud: %.4f (goal: at most 0.01)\n",
                    *r);
    benchmark::Shutdown();
    goals.printVerdict();
    return 0;
}
