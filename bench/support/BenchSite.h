#pragma once
// The current site of the benchmarks' program folders: "Bench", site 1 on
// Profile0.mdb, direct on port 1.

#include "state/SharedState.h"

namespace bench {

inline void selectBenchSite()
{
    SiteSelection site;
    site.description = QStringLiteral("Bench");
    site.number = QStringLiteral("1");
    site.profile = QStringLiteral("Profile0.mdb");
    site.connectionType = QStringLiteral("Direct");
    site.commPort = 1;
    SetCurrentSite(site, true);
}

} // namespace bench
