// A whole transaction download through the unit emulator behind a
// pseudo-terminal paced at 9600 baud, run by the real download window (shown,
// offscreen, its list taking every record's line): the request, 2,000 data
// frames each acknowledged, the end frame, the token handed back and the
// records stored.
// Compared with the time the same bytes take on the line both ways plus the
// waits of the conversation itself (the one-second pause before storing, the
// 10 ms after the request) and the unit's own token-offer delays. Prints
// download time / that time. The number of transactions can be given as the
// first argument.

#include "download/TransDownload.h"
#include "download/frmDownloadTrans.h"
#include "link/LinkControl.h"
#include "link/LinkPort.h"
#include "link/MessageTypes.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/FakeServices.h"
#include "shell/Objects.h"
#include "shell/SharedState.h"
#include "templates/TemplateWriter.h"
#include "templates/Templates.h"
#include "tests/support/PacedPtyUnit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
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

bool writeFile(const QString &folder, const QString &proto, const QString &name)
{
    const templates::TemplateFile *file = templates::templateFile(proto);
    if (!file || !templates::writeTemplateDatabase(*file, folder))
        return false;
    files::renameFile(folder + QLatin1Char('/') + file->fileName, folder + QLatin1Char('/') + name);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;

    QTemporaryDir dir;
    files::setProgramFolder(dir.path());
    if (!writeFile(dir.path(), templates::kTransProto, QStringLiteral("Trans.mdb"))
        || !writeFile(dir.path(), templates::kSiteProto, QStringLiteral("Site1.mdb"))
        || !writeFile(dir.path(), templates::kProfileProto, QStringLiteral("Profile0.mdb"))) {
        std::fprintf(stderr, "cannot write the databases\n");
        return 1;
    }
    SetCurrentSite({QStringLiteral("Bench"), QStringLiteral("1"), QStringLiteral("Profile0.mdb"),
                    QStringLiteral("Direct"), 1},
                   true);
    AckTimeout = 2;
    // The window reads the port setting of ZEK.ini when it is shown.
    Objects::instance().Init1.setFile(dir.filePath(QStringLiteral("ZEK.ini")));
    Objects::instance().Init1.setSection(QStringLiteral("Configuration"));
    ui::ScopedFakeServices boxes;

    unitemu::PacedPtyUnit pty(9600);
    if (!pty.ok()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    constexpr qint64 kOfferIntervalMs = 50;
    unitemu::UnitEmulator &unit = pty.unit();
    unit.setGap(0);
    unit.setOfferInterval(kOfferIntervalMs);
    unitemu::Reaction &r = unit.on(MessageType::NewTransactionsRequest).ack();
    for (int i = 1; i <= count; ++i)
        r.send(unitemu::frame(0, 2, record(i))).awaitAck();
    r.send(unitemu::frame(0, MessageType::TransferEnd, QByteArray()));
    pty.start();

    MSComm1().setCommPort(1);
    if (!OpenLink()) {
        std::fprintf(stderr, "cannot open the line\n");
        return 1;
    }
    frmDownloadTrans &window = frmDownloadTrans::instance();
    window.show();
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    window.Command1_Click();
    const qint64 elapsedMs = timer.elapsed();
    const TransDownloadResult result = window.lastResult();
    frmDownloadTrans::Unload();
    CloseLink();
    pty.stop();

    const double lineMs = double(pty.bytesFromUnit() + pty.bytesFromOffice()) * double(pty.byteTimeUs()) / 1000.0;
    // The conversation's own waits, and the unit offering the token twice (for
    // the request and for the hand-back).
    const double waitsMs = 1000.0 + 10.0 + 2.0 * kOfferIntervalMs;
    const double baselineMs = lineMs + waitsMs;
    std::printf("transactions: %d sent, %d stored (ending %d)\n", count, result.stored, int(result.ending));
    std::printf("bytes: %lld from the unit, %lld from the office\n", static_cast<long long>(pty.bytesFromUnit()),
                static_cast<long long>(pty.bytesFromOffice()));
    std::printf("download %lld ms; line time %.0f ms + waits %.0f ms = %.0f ms\n", static_cast<long long>(elapsedMs),
                lineMs, waitsMs, baselineMs);
    std::printf("download time / (line time + waits): %.3f (goal: at most 1.1)\n", double(elapsedMs) / baselineMs);
    files::resetProgramFolder();
    return result.stored == count ? 0 : 2;
}
