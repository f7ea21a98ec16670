// "Transmit current table to ZEK" (F6) on the Cards / Keys tab of a profile of
// 2,000 cards, clicked in the configuration editor (offscreen), through the
// unit emulator behind a pseudo-terminal paced at 9600 baud that keeps every
// card it is sent: for each card the token, the record frame and its
// acknowledgement; the token handed back at the end.
// Compared with the time the same bytes take on the line both ways plus the
// unit's answer gaps and the quiet before each token offer taken. The
// office's prescribed waits (20 ms after each acknowledged record) fall inside
// the quiet before the next offer, so they add nothing of their own. Prints
// transmit time / that time. The number of cards can be given as the first
// argument.

#include "bench/support/PacedConfigEditor.h"
#include "platform/db/Database.h"

#include <QApplication>
#include <cstdio>

namespace {

QString pad(int n, int width) { return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0')); }

bool addCards(const QString &profile, int count)
{
    db::Database d = db::Database::open(profile);
    d.beginTrans();
    for (int i = 1; i <= count; ++i)
        d.execute(QStringLiteral("INSERT INTO [Card] ([Card Number], [Card Type], [Primary Number], "
                                 "[Secondary Number 1], [Expiration Date]) "
                                 "VALUES (?, '1, Vehicle Card/Key', ?, ?, '12/31/29')"),
                  {pad(i, 5), pad(i, 10), pad(100000 + i, 10)});
    d.commitTrans();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;

    bench::PacedConfigEditor site;
    if (!site.ok() || !addCards(site.path(QStringLiteral("Profile0.mdb")), count)) {
        std::fprintf(stderr, "%s\n", qPrintable(site.error()));
        return 1;
    }
    const qint64 elapsedMs = site.timeCommand(2, &frmConfig::mnuTransmit_Table_Click);
    if (elapsedMs < 0) {
        std::fprintf(stderr, "the editor did not open on the Cards / Keys tab\n");
        return 1;
    }

    const QStringList boxes = site.boxes().boxTexts();
    const int taken = site.store().count(unitemu::ConfigStore::Card);
    std::printf("cards: %d in the table, %d at the unit; last message \"%s\"\n", count, taken,
                boxes.isEmpty() ? "" : qPrintable(boxes.last()));
    site.report("transmit", elapsedMs, 0.0, 1.1);
    return taken == count ? 0 : 2;
}
