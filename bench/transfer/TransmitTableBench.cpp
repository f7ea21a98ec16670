// "Transmit current table to ZEK" (F6) clicked in the configuration editor
// (offscreen), through the unit emulator behind a pseudo-terminal paced at
// 9600 baud that keeps every record it is sent: for each record the token,
// the record frame and its acknowledgement; the token handed back at the end.
// Two runs, each in a program folder of its own:
//   - the Cards / Keys tab of a profile of 2,000 cards;
//   - the Vehicles tab of a profile of 1,000 vehicles, each with its
//     Previous Odometer flagged, the profile shared by a second site: every
//     odometer goes, and the site is noted as having had it (the flags stay
//     for the other site).
// Compared with the time the same bytes take on the line both ways plus the
// unit's answer gaps and the quiet before each token offer taken. The
// office's prescribed waits (20 ms after each acknowledged record) fall inside
// the quiet before the next offer, so they add nothing of their own. Prints
// transmit time / that time for each. The numbers of cards and of vehicles
// can be given as the first two arguments (0 leaves that run out).

#include "bench/Goals.h"
#include "bench/support/PacedConfigEditor.h"
#include "platform/db/Database.h"

#include <QApplication>
#include <cstdio>

namespace {

QString pad(int n, int width) { return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0')); }

void addCards(const QString &profile, int count)
{
    db::Database d = db::Database::open(profile);
    d.beginTrans();
    for (int i = 1; i <= count; ++i)
        d.execute(QStringLiteral("INSERT INTO [Card] ([Card Number], [Card Type], [Primary Number], "
                                 "[Secondary Number 1], [Expiration Date]) "
                                 "VALUES (?, '1, Vehicle Card/Key', ?, ?, '12/31/29')"),
                  {pad(i, 5), pad(i, 10), pad(100000 + i, 10)});
    d.commitTrans();
}

void addFlaggedVehicles(bench::PacedSite &site, int count)
{
    db::Database d = db::Database::open(site.path(QStringLiteral("Profile0.mdb")));
    d.beginTrans();
    for (int i = 1; i <= count; ++i)
        d.execute(QStringLiteral("INSERT INTO [Vehicle] ([Vehicle Number], [Vehicle Class], [Previous Odometer], "
                                 "[Transmit Previous Odometer], [Maintenance Odometer], [Department Number], "
                                 "[Global], [KeypadEntry Allowed]) VALUES (?, '001', ?, -1, '0000000000', '001', 0, 0)"),
                  {pad(i, 10), pad(1000 + i, 10)});
    d.commitTrans();
    db::Database siteconfig = db::Database::open(site.path(QStringLiteral("siteconfig.mdb")));
    siteconfig.execute(QStringLiteral("INSERT INTO [Sites] ([Site Number], [Site Description], [Profile], "
                                      "[Connection Type], [Comm Port]) VALUES ('2', 'Depot', 'Profile0.mdb', "
                                      "'Direct', '1')"));
}

int flagsSet(bench::PacedSite &site)
{
    db::Database d = db::Database::open(site.path(QStringLiteral("Profile0.mdb")));
    return d.queryValue(QStringLiteral("SELECT COUNT(*) FROM [Vehicle] WHERE [Transmit Previous Odometer]")).toInt();
}

// The run of one table; false when it did not end as it should.
bool cardsRun(int count, Goals &goals)
{
    bench::PacedConfigEditor site;
    if (!site.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(site.error()));
        return false;
    }
    addCards(site.path(QStringLiteral("Profile0.mdb")), count);
    const qint64 elapsedMs = site.timeCommand(2, &frmConfig::mnuTransmit_Table_Click);
    if (elapsedMs < 0) {
        std::fprintf(stderr, "the editor did not open on the Cards / Keys tab\n");
        return false;
    }
    const QStringList boxes = site.boxes().boxTexts();
    const int taken = site.store().count(unitemu::ConfigStore::Card);
    std::printf("cards: %d in the table, %d at the unit; last message \"%s\"\n", count, taken,
                boxes.isEmpty() ? "" : qPrintable(boxes.last()));
    goals.atMost("transmit cards time / (line time + waits)", site.report("transmit", elapsedMs, 0.0, 1.1), 1.1);
    return taken == count;
}

bool flaggedVehiclesRun(int count, Goals &goals)
{
    bench::PacedConfigEditor site;
    if (!site.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(site.error()));
        return false;
    }
    addFlaggedVehicles(site, count);
    const qint64 elapsedMs = site.timeCommand(3, &frmConfig::mnuTransmit_Table_Click);
    if (elapsedMs < 0) {
        std::fprintf(stderr, "the editor did not open on the Vehicles tab\n");
        return false;
    }
    const QStringList boxes = site.boxes().boxTexts();
    int odometers = 0;
    for (int i = 1; i <= count; ++i)
        if (site.store().wire(unitemu::ConfigStore::Vehicle, QString::number(i), QStringLiteral("Previous Odometer"))
            == pad(1000 + i, 10))
            ++odometers;
    const int flagged = flagsSet(site);
    std::printf("flagged vehicles: %d in the table, %d odometers at the unit, %d flags left for the other site; "
                "last message \"%s\"\n",
                count, odometers, flagged, boxes.isEmpty() ? "" : qPrintable(boxes.last()));
    goals.atMost("transmit flagged time / (line time + waits)", site.report("transmit flagged", elapsedMs, 0.0, 1.05),
                 1.05);
    return odometers == count && flagged == count;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int cards = argc > 1 ? std::max(0, atoi(argv[1])) : 2000;
    const int vehicles = argc > 2 ? std::max(0, atoi(argv[2])) : 1000;
    bool ok = true;
    Goals goals;
    if (cards > 0)
        ok = cardsRun(cards, goals) && ok;
    if (vehicles > 0)
        ok = flaggedVehiclesRun(vehicles, goals) && ok;
    goals.printVerdict();
    return ok ? 0 : 2;
}
