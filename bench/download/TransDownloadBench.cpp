// A whole transaction download through the unit emulator behind a
// pseudo-terminal paced at 9600 baud, run by the real download window (shown,
// offscreen, its list taking every record's line): the request, 2,000 data
// frames each acknowledged, the end frame, the token handed back and the
// records stored. The program folder is on the machine's own disk, and each
// record is synced to it before its acknowledgement goes out, as always.
// Compared with the time the same bytes take on the line both ways plus the
// waits of the conversation itself (the one-second pause before storing, the
// 10 ms after the request) and the unit's own waits (PacedSite.h). Prints
// download time / that time. Then it times the sync of one appended line on
// that disk and prints what a record costs on it and on a disk ten times slower.
// The number of transactions can be given as the first argument.

#include "bench/Goals.h"
#include "bench/support/PacedSite.h"
#include "download/TransDownload.h"
#include "download/frmDownloadTrans.h"
#include "link/LinkControl.h"
#include "link/MessageTypes.h"

#include "platform/files/OutputFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

QString pad(int n, int width) { return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0')); }

QByteArray record(int i)
{
    QStringList f;
    f << pad(i % 10000, 4) << QStringLiteral("001") << QStringLiteral("001")
      << QStringLiteral("%1/%2/2024").arg(pad(1 + i % 12, 2), pad(1 + i % 28, 2))
      << QStringLiteral("%1:%2").arg(pad(i % 24, 2), pad(i % 60, 2)) << pad(i % 99999, 5) << QStringLiteral("00000")
      << pad(i % 500, 10) << pad(i % 50, 3) << pad(i % 20, 3) << pad(i % 400, 10) << pad(i % 50, 3)
      << pad(i * 3, 10) << QStringLiteral("0000000000") << pad(1 + i % 8, 3) << pad(1 + i % 12, 3)
      << QStringLiteral("000012.5") << QStringLiteral("0000037.49") << QStringLiteral("02.999") << QStringLiteral("1")
      << QStringLiteral("015.2") << QStringLiteral("000.3") << QStringLiteral("007");
    return f.join(QLatin1Char(' ')).toLatin1();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;

    bench::PacedSite site;
    if (!site.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(site.error()));
        return 1;
    }
    constexpr qint64 kOfferIntervalMs = 50;
    unitemu::UnitEmulator &unit = site.unit();
    unit.setGap(0);
    unit.setOfferInterval(kOfferIntervalMs);
    unitemu::Reaction &r = unit.on(MessageType::NewTransactionsRequest).ack();
    for (int i = 1; i <= count; ++i)
        r.send(unitemu::frame(0, 2, record(i))).awaitAck();
    r.send(unitemu::frame(0, MessageType::TransferEnd, QByteArray()));
    site.start();

    if (!OpenLink()) {
        std::fprintf(stderr, "cannot open the line\n");
        return 1;
    }
    frmDownloadTrans &window = frmDownloadTrans::instance();
    window.show();
    QCoreApplication::processEvents();
    site.resetCounters();
    QElapsedTimer timer;
    timer.start();
    window.Command1_Click();
    const qint64 elapsedMs = timer.elapsed();
    const TransDownloadResult result = window.lastResult();
    frmDownloadTrans::Unload();
    CloseLink();
    site.stop();

    std::printf("transactions: %d sent, %d stored (ending %d)\n", count, result.stored, int(result.ending));
    // The conversation's own waits: the one-second pause before storing and
    // the 10 ms after the request.
    Goals goals;
    goals.atMost("download time / (line time + waits)", site.report("download", elapsedMs, 1000.0 + 10.0, 1.05), 1.05);

    // One record's sync on this disk, against the line time of its frame and
    // acknowledgement at 9600 baud (10 bits a character).
    constexpr int kSyncs = 200;
    files::AppendFile file;
    if (!file.open(site.path(QStringLiteral("sync-probe.txt")), files::AppendFile::Start::Empty))
        return 1;
    const QByteArray line = record(1) + "\r\n";
    QElapsedTimer syncs;
    syncs.start();
    for (int i = 0; i < kSyncs; ++i) {
        if (!file.append(line) || !file.sync())
            return 1;
    }
    const double syncMs = double(syncs.nsecsElapsed()) / 1e6 / kSyncs;
    const double frameMs = double(unitemu::frame(0, 2, record(1)).size() + 1) * 10.0 / 9600.0 * 1000.0;
    std::printf("sync of a record: %.3f ms (%.1f%% of its %.1f ms on the line); a disk ten times slower: %.1f%%\n",
                syncMs, 100.0 * syncMs / frameMs, frameMs, 1000.0 * syncMs / frameMs);
    goals.printVerdict();
    return result.stored == count ? 0 : 2;
}
