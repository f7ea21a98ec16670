// "Transmit Updates to ZEK" (F8) clicked in the configuration editor
// (offscreen, its progress window taking every row's line), through the unit
// emulator behind a pseudo-terminal paced at 9600 baud that keeps what it is
// sent: an Update list of 50,000 rows of other sites with 1,000 rows of this
// site spread among them, 500 adds of Card records each followed later by the
// card's delete. Every add's record is found and sent in batch under a token
// of its own, every delete goes under the token the run holds, every
// delivered row is removed, and the token is handed back at the end.
// Compared with the time the same bytes take on the line both ways plus the
// unit's answer gaps and the quiet before each token offer taken, plus the
// office's prescribed wait after each acknowledged record (20 ms), which here
// does not fall inside such a quiet stretch: a delete follows it. Prints run
// time / that time. The numbers of other sites' rows and of this site's rows
// can be given as the first two arguments.

#include "bench/Goals.h"
#include "bench/support/PacedConfigEditor.h"
#include "platform/db/Database.h"

#include <QApplication>
#include <cstdio>

namespace {

QString cardNumber(int n) { return QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0')); }

// The cards of the adds, and the list: this site's rows spread evenly among
// the other sites' rows, each card added and, a row of this site later,
// deleted.
void fillDatabases(bench::PacedSite &site, int others, int own)
{
    db::Database profile = db::Database::open(site.path(QStringLiteral("Profile0.mdb")));
    profile.beginTrans();
    for (int n = 1; n <= (own + 1) / 2; ++n)
        profile.execute(QStringLiteral("INSERT INTO [Card] ([Card Number], [Card Type], [Primary Number], "
                                       "[Secondary Number 1], [Expiration Date]) "
                                       "VALUES (?, '1, Vehicle Card/Key', ?, ?, '12/31/29')"),
                        {cardNumber(n), QString::asprintf("%010d", n * 7), QString::asprintf("%010d", n)});
    profile.commitTrans();

    db::Database siteconfig = db::Database::open(site.path(QStringLiteral("siteconfig.mdb")));
    const QString insert = QStringLiteral(
        "INSERT INTO [Update] ([Table], [Key Field], [Action], [Site Number]) VALUES (?, ?, ?, ?)");
    siteconfig.beginTrans();
    const long long total = others + own;
    int added = 0, deleted = 0;
    for (long long i = 0; i < total; ++i) {
        const bool ownRow = (i + 1) * own / total != i * own / total;
        if (!ownRow)
            siteconfig.execute(insert, {QStringLiteral("Card"), cardNumber(1 + int(i % 99999)),
                                        i % 3 ? QStringLiteral("Add") : QStringLiteral("Delete"),
                                        QString::number(2 + i % 40)});
        else if (added <= deleted)
            siteconfig.execute(insert, {QStringLiteral("Card"), cardNumber(++added), QStringLiteral("Add"),
                                        QStringLiteral("1")});
        else
            siteconfig.execute(insert, {QStringLiteral("Card"), cardNumber(++deleted), QStringLiteral("Delete"),
                                        QStringLiteral("1")});
    }
    siteconfig.commitTrans();
}

int rowsOfSite(bench::PacedSite &site, const QString &number)
{
    db::Database siteconfig = db::Database::open(site.path(QStringLiteral("siteconfig.mdb")));
    return siteconfig.queryValue(QStringLiteral("SELECT COUNT(*) FROM [Update] WHERE [Site Number] = ?"), {number})
        .toInt();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int others = argc > 1 ? std::max(0, atoi(argv[1])) : 50000;
    const int own = argc > 2 ? std::max(2, atoi(argv[2])) : 1000;

    bench::PacedConfigEditor site;
    if (!site.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(site.error()));
        return 1;
    }
    fillDatabases(site, others, own);
    const qint64 elapsedMs = site.timeCommand(2, &frmConfig::mnuTransmitUpdates_Click);
    if (elapsedMs < 0) {
        std::fprintf(stderr, "the editor did not open on the Cards / Keys tab\n");
        return 1;
    }

    const QStringList boxes = site.boxes().boxTexts();
    const int left = rowsOfSite(site, QStringLiteral("1"));
    const int adds = (own + 1) / 2;
    std::printf("rows: %d of other sites, %d of this site (%d of them left); last message \"%s\"\n", others, own,
                left, boxes.isEmpty() ? "" : qPrintable(boxes.last()));
    Goals goals;
    goals.atMost("transmit updates time / (line time + waits)", site.report("transmit updates", elapsedMs, 20.0 * adds, 1.1), 1.1);
    goals.printVerdict();
    return left == 0 ? 0 : 2;
}
