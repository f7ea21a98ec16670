// "Transmit Updates to ZEK" through the unit emulator behind a pseudo-terminal
// paced at 9600 baud, run by the real editor (offscreen, its progress window
// taking every row's line): an Update list of 50,000 rows of other sites with
// 1,000 rows of this site among them, 500 adds of Card records and 500
// deletes, every add's record found and sent in batch, every delivered row
// removed.
// Compared with the time the bytes of the run take on the line both ways plus
// the run's prescribed waits (20 ms after each acknowledged record) and the
// unit's token-offer delays (one offer interval before the offer each add
// takes and before the one the hand-back answers). Prints run time / that
// time. The number of other sites' rows and of this site's rows can be
// given as the first two arguments.

#include "config/editor/frmConfig.h"
#include "link/LinkControl.h"
#include "link/LinkPort.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/FakeServices.h"
#include "shell/Objects.h"
#include "shell/SharedProcedures.h"
#include "shell/SharedState.h"
#include "templates/TemplateWriter.h"
#include "templates/Templates.h"
#include "tests/support/ConfigStore.h"
#include "tests/support/PacedPtyUnit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

namespace {

bool writeFile(const QString &folder, const QString &proto, const QString &name)
{
    const templates::TemplateFile *file = templates::templateFile(proto);
    if (!file || !templates::writeTemplateDatabase(*file, folder))
        return false;
    files::renameFile(folder + QLatin1Char('/') + file->fileName, folder + QLatin1Char('/') + name);
    return true;
}

QString cardNumber(int n) { return QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0')); }

// The cards of the adds, and the list: this site's rows spread evenly among
// the other sites' rows, each card added and later deleted.
void fillDatabases(const QString &folder, int others, int own)
{
    db::Database profile = db::Database::open(folder + QStringLiteral("/Profile0.mdb"));
    profile.beginTrans();
    for (int n = 1; n <= own / 2; ++n)
        profile.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Card Type\", \"Primary Number\", "
                                       "\"Secondary Number 1\", \"Secondary Number 2\", \"Secondary Number 3\", "
                                       "\"Expiration Date\", \"Numeric Date\") VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                        {cardNumber(n), QStringLiteral("1, Vehicle Card/Key"), QString::asprintf("%010d", n * 7),
                         QStringLiteral("0000000000"), QString::asprintf("%010d", n),
                         QStringLiteral("0000000000"), QStringLiteral("12/31/99"), 19991231});
    profile.commitTrans();

    db::Database siteconfig = db::Database::open(folder + QStringLiteral("/siteconfig.mdb"));
    const QString insert = QStringLiteral("INSERT INTO \"Update\" (\"Table\", \"Key Field\", \"Action\", "
                                          "\"Site Number\") VALUES (?, ?, ?, ?)");
    siteconfig.beginTrans();
    const int total = others + own;
    int added = 0, deleted = 0;
    for (int i = 0; i < total; ++i) {
        // Row i is this site's when it crosses the next step of own / total.
        const bool ownRow = own > 0 && (long long)(i + 1) * own / total != (long long)i * own / total;
        if (!ownRow) {
            siteconfig.execute(insert, {QStringLiteral("Card"), cardNumber(1 + i % 99999),
                                        i % 3 ? QStringLiteral("Add") : QStringLiteral("Delete"),
                                        QString::number(2 + i % 40)});
        } else if (added <= deleted) {
            siteconfig.execute(insert, {QStringLiteral("Card"), cardNumber(++added), QStringLiteral("Add"),
                                        QStringLiteral("1")});
        } else {
            siteconfig.execute(insert, {QStringLiteral("Card"), cardNumber(++deleted), QStringLiteral("Delete"),
                                        QStringLiteral("1")});
        }
    }
    siteconfig.commitTrans();
}

int updateRows(const QString &folder, const QString &site)
{
    db::Database siteconfig = db::Database::open(folder + QStringLiteral("/siteconfig.mdb"));
    return siteconfig
        .queryValue(QStringLiteral("SELECT COUNT(*) FROM \"Update\" WHERE \"Site Number\" = ?"), {site})
        .toInt();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int others = argc > 1 ? std::max(0, atoi(argv[1])) : 50000;
    const int own = argc > 2 ? std::max(2, atoi(argv[2])) : 1000;

    QTemporaryDir dir;
    files::setProgramFolder(dir.path());
    if (!writeFile(dir.path(), templates::kSiteConfigProto, QStringLiteral("siteconfig.mdb"))
        || !writeFile(dir.path(), templates::kSiteProto, QStringLiteral("Site1.mdb"))
        || !writeFile(dir.path(), templates::kProfileProto, QStringLiteral("Profile0.mdb"))) {
        std::fprintf(stderr, "cannot write the databases\n");
        return 1;
    }
    fillDatabases(dir.path(), others, own);
    SetCurrentSite({QStringLiteral("Bench"), QStringLiteral("1"), QStringLiteral("Profile0.mdb"),
                    QStringLiteral("Direct"), 1},
                   true);
    AckTimeout = 2;
    Objects::instance().Init1.setFile(dir.filePath(QStringLiteral("ZEK.ini")));
    Objects::instance().Init1.setSection(QStringLiteral("Configuration"));
    InstallJobLogHooks();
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
    unitemu::ConfigStore store(unit);
    pty.start();

    MSComm1().setCommPort(1);
    frmConfig *editor = OpenConfigEditor(nullptr);
    if (!editor) {
        std::fprintf(stderr, "cannot open the editor\n");
        return 1;
    }
    FirmwareVersion = QStringLiteral("40");
    QCoreApplication::processEvents();
    const qint64 unitBefore = pty.bytesFromUnit(), officeBefore = pty.bytesFromOffice();
    QElapsedTimer timer;
    timer.start();
    editor->mnuTransmitUpdates_Click();
    const qint64 elapsedMs = timer.elapsed();
    const qint64 fromUnit = pty.bytesFromUnit() - unitBefore, fromOffice = pty.bytesFromOffice() - officeBefore;
    editor->close();
    delete editor;
    CloseLink();
    pty.stop();

    const int left = updateRows(dir.path(), QStringLiteral("1"));
    if (qEnvironmentVariableIsSet("ZEK_BENCH_TRACE"))
        for (const QString &line : unit.trace())
            std::printf("%s\n", qPrintable(line));
    const int adds = own / 2 + own % 2;
    const int offers = adds + 1;
    const double lineMs = double(fromUnit + fromOffice) * double(pty.byteTimeUs()) / 1000.0;
    const double waitsMs = 20.0 * adds + double(offers) * kOfferIntervalMs;
    const double baselineMs = lineMs + waitsMs;
    std::printf("rows: %d of other sites, %d of this site (%d left); %d cards in the unit; last box \"%s\"\n", others,
                own, left, store.count(unitemu::ConfigStore::Card),
                boxes.fake.boxTexts().isEmpty() ? "" : qPrintable(boxes.fake.boxTexts().last()));
    std::printf("bytes of the run: %lld from the unit, %lld from the office\n", static_cast<long long>(fromUnit),
                static_cast<long long>(fromOffice));
    std::printf("run %lld ms; line time %.0f ms + waits %.0f ms = %.0f ms\n", static_cast<long long>(elapsedMs), lineMs,
                waitsMs, baselineMs);
    std::printf("run time / (line time + waits): %.3f (goal: at most 1.1)\n", double(elapsedMs) / baselineMs);
    files::resetProgramFolder();
    return left == 0 ? 0 : 2;
}
