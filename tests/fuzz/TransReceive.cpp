// The receive loop of the transaction download against a unit emulator that
// answers the request with frames built here from the input, one a line: the
// first byte's low three bits choose a data frame (0 to 3, the rest of the
// line its record), the end (4), the abort (5), the stop (6) or the token
// pass (7); each frame goes once the office acknowledged the one before.
// Every input starts from fresh databases. Properties:
//  - the conversation ends as the first end, abort, stop or token frame
//    says, or as a loop at the record that makes a run of records received
//    again (the same text) as long as the distinct ones, and 16 at least; a
//    new record ends such a run, but for an empty one; without any of these,
//    in silence or on the unit's token offers;
//  - up to that frame, every data frame is counted: a record with a
//    character outside the record's alphabet is bad, a good one of ten
//    characters or fewer is dropped, every other one is stored, a duplicate
//    or refused; no frame after the ending is taken;
//  - the Transactions table holds exactly the stored records;
//  - when the office acknowledged a data frame, a power cut at that moment
//    would have left Trans.txt with exactly the stored-to-be records received
//    so far, one a line, and zek.err with exactly the bad ones: the unit
//    forgets a record once it has its acknowledgement;
//  - afterwards Trans.txt still holds those lines, and zek.err the bad ones
//    followed by one line for each record the database refused, that record
//    and its reason: the target cuts each record at its blanks as the unit
//    writes it, and one with a field longer than its column is refused; one
//    whose key (its first five fields, blank where there are fewer) came
//    before is a duplicate; every other one is stored.

#include "download/RecordWatch.h"
#include "download/TransDownload.h"
#include "download/TransactionRecord.h"
#include "link/LinkControl.h"
#include "link/LinkHooks.h"
#include "link/LinkPort.h"
#include "link/MessageTypes.h"
#include "platform/db/Database.h"
#include "state/Objects.h"
#include "state/SharedState.h"
#include "templates/Templates.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/MemoryUnit.h"
#include "tests/support/PowerCut.h"

#include <QFile>
#include <QSet>
#include <algorithm>
#include <optional>
#include <vector>

namespace {

constexpr int kMostFrames = 24;

struct Fixture : fuzz::Program {
    Fixture()
    {
        folder.fresh(templates::kProfileProto, QStringLiteral("Profile0.mdb"));
        ini::IniControl &ini = Objects::instance().Init1;
        ini.setFile(folder.file(QStringLiteral("ZEK.ini")));
        ini.setSection(QStringLiteral("Configuration"));
        ini.setKey(QStringLiteral("CommPort"));
        ini.setValue(QStringLiteral("1"));
    }
};

bool inAlphabet(char c)
{
    return c == ' ' || c == '.' || c == '/' || c == ':' || (c >= '0' && c <= '9');
}

// The lines of a record file: each record followed by CR LF.
QByteArray linesOf(const QList<QByteArray> &records)
{
    QByteArray out;
    for (const QByteArray &r : records)
        out += r + "\r\n";
    return out;
}

QString shown(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toPercentEncoding(" /:.,;"));
}

// What the database makes of a good record of more than ten characters.
enum class Fate { Stored, Duplicate, Refused };

// Its fields as the unit writes them: one between each two blanks (a field
// may be empty), fewer or more than the record has; those after the last
// are not read.
QList<QByteArray> fieldsOf(const QByteArray &record)
{
    return record.trimmed().split(' ').mid(0, TransactionFieldCount);
}

Fate fateOf(const QByteArray &record, QSet<QByteArray> &keys)
{
    static const db::TableDef *def = templates::tableLayout(templates::kTransProto, QStringLiteral("Transactions"));
    if (!def)
        fuzz::fail(__FILE__, __LINE__, "Transactions layout", QString());
    const QList<QByteArray> fields = fieldsOf(record);
    for (qsizetype i = 0; i < fields.size(); ++i)
        if (fields[i].size() > def->fields[i].size)
            return Fate::Refused;
    // The key: number, site, unit, date and time; one not there is blank.
    constexpr qsizetype kKeyFields = 5;
    QList<QByteArray> key = fields.first(std::min(fields.size(), kKeyFields));
    key.resize(kKeyFields);
    if (keys.contains(key.join(' ')))
        return Fate::Duplicate;
    keys.insert(key.join(' '));
    return Fate::Stored;
}

// What a power cut would leave of the two record files.
struct OnDisk {
    QByteArray kept;
    QByteArray bad;
};

} // namespace

ZEK_FUZZ_TARGET(data, size)
{
    static Fixture *fixture = new Fixture;
    fixture->boxes.fake.clear();
    // The download adds to Events in Site1.mdb too.
    fixture->folder.fresh(templates::kSiteProto, QStringLiteral("Site1.mdb"));
    fixture->folder.fresh(templates::kTransProto, QStringLiteral("Trans.mdb"));
    for (const char *name : {"Trans.txt", "zek.err", "Trans.pending"})
        QFile::remove(fixture->folder.file(QString::fromLatin1(name)));

    struct Sent {
        int type;
        QByteArray payload;
    };
    std::vector<Sent> frames;
    for (const QByteArray &line : fuzz::bytes(data, size).split('\n')) {
        if (line.isEmpty() || int(frames.size()) >= kMostFrames)
            continue;
        static const int kControl[] = {MessageType::TransferEnd, MessageType::TransferAbort,
                                       MessageType::TransferStop, MessageType::TokenPass};
        const int choice = uint8_t(line[0]) % 8;
        QByteArray payload = line.mid(1).left(160);
        // What a frame can carry: no control character, no "^" or "~".
        payload.removeIf([](char c) { return uint8_t(c) < 32 || c == '^' || c == '~'; });
        // "Token" is the unit's offer, which asks for the request again.
        if (payload == "Token")
            payload += '.';
        frames.push_back({choice < 4 ? 2 : kControl[choice - 4], payload});
    }

    unitemu::MemoryUnit site;
    ResetSharedState();
    ResetLinkHooks();
    SetCurrentSite({QStringLiteral("North Depot"), QStringLiteral("1"), QStringLiteral("Profile0.mdb"),
                    QStringLiteral("Direct"), 1},
                   true);
    AckTimeout = 2;
    MSComm1().setCommPort(1);
    unitemu::Reaction &serve = site.unit().on(MessageType::NewTransactionsRequest).ack();
    for (const Sent &f : frames)
        serve.send(fuzz::unitFrame(0, f.type, f.payload)).awaitAck();

    // The first acknowledgement after the unit sent its n-th frame is that
    // frame's: the unit sends the next only once it has it. What a power cut
    // would leave is taken then, before the unit hears it.
    testsupport::PowerCut power(fixture->folder.path());
    std::vector<std::optional<OnDisk>> atAck(frames.size());
    const QString offer = QStringLiteral("ZEK ") + QString::fromLatin1(unitemu::tokenOffer());
    int framesSent = 0;
    qsizetype traced = 0;
    unitemu::UnitEmulator &unit = site.unit();
    site.peer().onWrite([&](const QByteArray &bytes) {
        const QStringList &trace = unit.trace();
        for (; traced < trace.size(); ++traced) {
            if (trace[traced].startsWith(QLatin1String("ZEK ^")) && trace[traced] != offer)
                ++framesSent;
        }
        if (bytes.contains(char(unitemu::ACK)) && framesSent > 0 && !atAck[size_t(framesSent - 1)])
            atAck[size_t(framesSent - 1)] = OnDisk{power.onDisk(QStringLiteral("Trans.txt")).value_or(QByteArray()),
                                                   power.onDisk(QStringLiteral("zek.err")).value_or(QByteArray())};
        unit.fromOffice(bytes);
    });

    QuietTransDownloadView view;
    const TransDownloadResult result = RunTransDownload(view);
    CloseLink();

    // What the target expects of the frames up to the first control frame.
    using Ending = TransDownloadResult::Ending;
    std::optional<Ending> ending;
    int dataFrames = 0, bad = 0, dropped = 0;
    QList<QByteArray> keptLines, badLines;
    QSet<QByteArray> received;   // the records so far, by their text
    int repeats = 0;             // received again in a row
    for (size_t i = 0; i < frames.size(); ++i) {
        const Sent &f = frames[i];
        if (f.type != 2) {
            ending = f.type == MessageType::TransferEnd     ? Ending::EndOfData
                     : f.type == MessageType::TransferAbort ? Ending::Abort
                     : f.type == MessageType::TransferStop  ? Ending::Stop
                                                            : Ending::Token;
            break;
        }
        ++dataFrames;
        bool good = true;
        for (char c : f.payload)
            good = good && inAlphabet(c);
        if (!good) {
            ++bad;
            badLines << f.payload;
        } else if (f.payload.size() <= 10) {
            ++dropped;
        } else {
            keptLines << f.payload;
        }
        // Every data frame before the ending was acknowledged: the unit sent the next.
        const QString which = QStringLiteral("data frame %1 (%2)").arg(i + 1).arg(shown(f.payload));
        FUZZ_CHECK(atAck[i].has_value(), which + QStringLiteral(" never acknowledged"));
        FUZZ_CHECK(atAck[i]->kept == linesOf(keptLines),
                   which + QStringLiteral(": Trans.txt on the disk at its acknowledgement: ") + shown(atAck[i]->kept));
        FUZZ_CHECK(atAck[i]->bad == linesOf(badLines),
                   which + QStringLiteral(": zek.err on the disk at its acknowledgement: ") + shown(atAck[i]->bad));
        if (received.contains(f.payload)) {
            if (++repeats >= std::max<int>(int(received.size()), RecordLoopMinimum)) {
                ending = Ending::Loop;
                break;
            }
        } else {
            received.insert(f.payload);
            if (!f.payload.isEmpty())
                repeats = 0;
        }
    }
    site.peer().onWrite([&unit](const QByteArray &bytes) { unit.fromOffice(bytes); });

    const QString what = QStringLiteral("ending %1, %2 data frames, %3 stored, %4 duplicates, %5 bad, %6 dropped")
                             .arg(int(result.ending))
                             .arg(result.dataFrames)
                             .arg(result.stored)
                             .arg(result.duplicates)
                             .arg(result.bad)
                             .arg(result.dropped);
    const auto fileText = [&](const char *name) {
        QFile file(fixture->folder.file(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray keptFile = fileText("Trans.txt");
    FUZZ_CHECK(keptFile == linesOf(keptLines), what + QStringLiteral(": Trans.txt ") + shown(keptFile));
    // zek.err: the bad records as they came, then a line for each record
    // the database refused, which begins with that record.
    const QByteArray badFile = fileText("zek.err");
    const QByteArray badPart = linesOf(badLines);
    FUZZ_CHECK(badFile.startsWith(badPart), what + QStringLiteral(": zek.err ") + shown(badFile));
    if (!ending) {
        // The unit then falls silent but for its offers; a request again is
        // served again, so only the ending is known.
        FUZZ_CHECK(result.ending == Ending::Silence || result.ending == Ending::TokenOffers, what);
        return;
    }
    FUZZ_CHECK(result.ending == *ending, what);
    FUZZ_CHECK(result.dataFrames == dataFrames, what);
    FUZZ_CHECK(result.dropped == dropped, what);
    QSet<QByteArray> keys;
    int stored = 0, duplicates = 0;
    QList<QByteArray> refused;
    for (const QByteArray &k : std::as_const(keptLines)) {
        switch (fateOf(k, keys)) {
        case Fate::Stored: ++stored; break;
        case Fate::Duplicate: ++duplicates; break;
        case Fate::Refused: refused << k; break;
        }
    }
    FUZZ_CHECK(result.stored == stored && result.duplicates == duplicates && result.bad == bad + refused.size(),
               what);
    // Each refusal's line names its own record, in the order they came.
    QList<QByteArray> refusedLines = badFile.mid(badPart.size()).split('\n');
    FUZZ_CHECK(refusedLines.takeLast().isEmpty() && refusedLines.size() == refused.size(),
               what + QStringLiteral(": zek.err ") + shown(badFile));
    for (qsizetype i = 0; i < refused.size(); ++i)
        FUZZ_CHECK(refusedLines[i].startsWith(refused[i] + "  ; ") && refusedLines[i].endsWith('\r'),
                   what + QStringLiteral(": refused ") + shown(refused[i]) + QStringLiteral(" noted as ")
                       + shown(refusedLines[i]));
    db::Database trans = db::Database::open(fixture->folder.file(QStringLiteral("Trans.mdb")),
                                            db::Database::OpenMode::ReadOnly);
    FUZZ_CHECK(trans.queryValue(QStringLiteral("SELECT count(*) FROM \"Transactions\"")).toInt() == result.stored,
               what);
}
