// The receive loop of a table download against a unit emulator that answers
// the table's request with frames built here from the input. The first byte
// chooses the table (1 to 8); then one frame a line: the first byte's low two
// bits choose a record reply (0 or 1), the end (2) or the abort (3); each
// frame goes once the office acknowledged the one before. A record's second
// byte gives its key, a number 0 to 31 in one of the ways a unit may write it
// ("7", "007", " 7", "7 ", "000007", "0000000007") or no key at all; its
// fields follow: with the first byte's bit 2 set, one digit for each field of
// the table's reply (made from the line's next bytes), otherwise the rest of
// the line as it is. Every input starts from fresh databases. Properties:
//  - the table's conversation ends as the first end or abort frame says,
//    the System Configuration with its one record, or in silence when there
//    is none;
//  - every record reply up to it is counted as received, none after it, and
//    a record whose key came before in the table only once (keys compare as
//    numbers, as the tables store them zero-padded);
//  - a table sent over again (a run of repeats as long as the keys received,
//    and never fewer than 16) ends as endless and stores nothing;
//  - a table counts as downloaded only when it ended with the end frame (the
//    System Configuration with its record) and every record was stored;
//  - Table.txt holds every record received, one a line, as it came, but for
//    a driver's PIN (the third field), which is never written in the clear;
//  - after an end or abort frame (or the System Configuration's record) each
//    record of digits is in its table under its key, a driver with his PIN;
//    the System Configuration holds the site, unit and firmware sent; no
//    table holds a key that was not sent or shipped;
//  - then too, unless a record was refused, every field of every record
//    stored is in its column as the table replies' model (TableModel.h)
//    computes it, where that model judges the record.

#include "download/TableDownload.h"
#include "download/TableReplies.h"
#include "link/LinkControl.h"
#include "link/LinkHooks.h"
#include "link/LinkPort.h"
#include "link/MessageTypes.h"
#include "platform/db/Database.h"
#include "platform/vb/Win1252.h"
#include "state/SharedState.h"
#include "templates/Templates.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/TableModel.h"
#include "tests/support/MemoryUnit.h"

#include <QFile>
#include <QSet>
#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace {

constexpr int kMostFrames = 48;
// Repeats in a row that make a table sent over again, at the least.
constexpr int kLoopRepeats = 16;

class QuietView : public TableDownloadView
{
public:
    bool showCommDetails() const override { return false; }
    void setStatus(const QString &) override {}
    void addLine(const QString &) override {}
    void clearLines() override {}
    void setCaption(const QString &) override {}
};

// Each table as the unit sends it and the office stores it.
struct Table {
    QString name;
    bool site;          // in the site database, else the profile's
    QString keyField;   // empty: System Configuration, one row and no key
    int keyWidth;
    int fields;         // fields of the unit's reply
};

const Table &tableOf(int kind)
{
    static const Table tables[] = {
        {QStringLiteral("System Configuration"), true, QString(), 0, 29},
        {QStringLiteral("Card"), false, QStringLiteral("Card Number"), 5, 7},
        {QStringLiteral("Vehicle"), false, QStringLiteral("Vehicle Number"), 10, 7},
        {QStringLiteral("Driver"), false, QStringLiteral("Driver Number"), 10, 5},
        {QStringLiteral("Department"), false, QStringLiteral("Department"), 3, 7},
        {QStringLiteral("Vehicle Class"), false, QStringLiteral("Vehicle Class"), 3, 19},
        {QStringLiteral("FuelType"), true, QStringLiteral("FuelType"), 3, 12},
        {QStringLiteral("FuelPos"), true, QStringLiteral("Fueling Position"), 3, 10},
    };
    return tables[kind - 1];
}

QString padded(int n, int width) { return QString::number(n).rightJustified(width, QLatin1Char('0')); }

QString shown(const QByteArray &bytes) { return QString::fromLatin1(bytes.toPercentEncoding(" ,.")); }

// What one record reply carries, as the target made it.
struct Record {
    QByteArray payload;
    std::optional<int> key;   // none: a blank first field
    bool digits = false;      // every field of the reply one digit
};

// The key of the second byte, in the form its top three bits choose.
std::pair<QByteArray, std::optional<int>> keyFrom(uint8_t b)
{
    const int n = b & 31;
    const QByteArray number = QByteArray::number(n);
    switch (b >> 5) {
    case 0: return {number, n};
    case 1: return {number.rightJustified(3, '0'), n};
    case 2: return {" " + number, n};
    case 3: return {number + " ", n};
    case 4: return {"00000" + number, n};
    case 5: return {QByteArray(), std::nullopt};
    case 6: return {"  ", std::nullopt};
    default: return {number.rightJustified(10, '0'), n};
    }
}

Record recordFrom(int kind, const QByteArray &line)
{
    Record r;
    const auto [key, n] = keyFrom(line.size() > 1 ? uint8_t(line[1]) : 0);
    r.key = n;
    QByteArray body;
    if (uint8_t(line[0]) & 4) {
        r.digits = n.has_value();
        QList<QByteArray> fields;
        for (int i = 0; i < tableOf(kind).fields - 1; ++i)
            fields << QByteArray(1, char('0' + (line.size() > 2 + i ? uint8_t(line[2 + i]) % 10 : 0)));
        body = fields.join(',');
    } else {
        body = line.mid(2).left(150);
        // What a frame can carry: no control character, no "^" or "~".
        body.removeIf([](char c) { return uint8_t(c) < 32 || c == '^' || c == '~'; });
    }
    r.payload = body.isEmpty() ? key : key + ',' + body;
    return r;
}

// A Driver reply's line in Table.txt: every field as sent, but a PIN that
// is there shows as stars.
bool pinHidden(const QByteArray &payload, const QByteArray &line)
{
    const QList<QByteArray> sent = payload.split(','), written = line.split(',');
    if (sent.size() != written.size())
        return false;
    for (qsizetype i = 0; i < sent.size(); ++i) {
        if (i != 2 || sent[i].trimmed().isEmpty()) {
            if (written[i] != sent[i])
                return false;
            continue;
        }
        if (written[i].isEmpty())
            return false;
        for (char c : written[i])
            if (c != '*')
                return false;
    }
    return true;
}

// A row: its columns' values by folded name.
using Row = QHash<QString, QVariant>;

// The rows a table holds, by key (System Configuration: its one row, by "").
std::map<QString, Row> rowsOf(const QString &path, const Table &t)
{
    std::map<QString, Row> rows;
    db::Database d = db::Database::open(path, db::Database::OpenMode::ReadOnly);
    db::Recordset rs = d.openTable(t.name);
    const QStringList names = rs.fieldNames();
    for (; !rs.eof(); rs.moveNext()) {
        Row &row = rows[t.keyField.isEmpty() ? QString() : rs.value(t.keyField).toString()];
        for (int i = 0; i < names.size(); ++i)
            row.insert(names[i].toCaseFolded(), rs.value(i));
    }
    return rows;
}

// Every column the records' replies write, as the stored rows hold it. The
// records in the order they were stored; the first can take no field from
// one before it.
void checkStoredFields(int kind, const std::vector<Record> &stored, const std::map<QString, Row> &now,
                       const QString &what)
{
    const tablemodel::Layout &l = tablemodel::layoutOf(kind);
    const db::TableDef &def = tablemodel::defOf(l);
    for (size_t i = 0; i < stored.size(); ++i) {
        const tablemodel::Outcome o = tablemodel::readDownload(l, vb::fromWin1252(stored[i].payload), i == 0);
        if (o.kind != tablemodel::Outcome::Writes)
            continue;
        const QString sent = shown(stored[i].payload);
        const auto row = now.find(l.key ? o.key : QString());
        FUZZ_CHECK(row != now.end(), what + QStringLiteral(": no row for ") + sent);
        for (const auto &write : o.writes) {
            const QString &column = write.first;
            const QVariant &value = write.second;
            const auto f = std::find_if(def.fields.begin(), def.fields.end(),
                                        [&](const db::FieldDef &d) { return d.name.toCaseFolded() == column; });
            FUZZ_CHECK(f != def.fields.end(), column);
            const QVariant got = row->second.value(column);
            FUZZ_CHECK(tablemodel::sameValue(*f, got, value),
                       what + QLatin1Char(' ') + f->name + QStringLiteral(": ") + got.toString()
                           + QStringLiteral(" stored, ") + value.toString() + QStringLiteral(" from ") + sent);
        }
    }
}

QVariant field(const QString &path, const Table &t, const QString &key, const QString &name)
{
    db::Database d = db::Database::open(path, db::Database::OpenMode::ReadOnly);
    db::Recordset rs = d.openTable(t.name);
    for (; !rs.eof(); rs.moveNext())
        if (t.keyField.isEmpty() || rs.value(t.keyField).toString() == key)
            return rs.value(name);
    return QVariant();
}

} // namespace

ZEK_FUZZ_TARGET(data, size)
{
    static fuzz::Program *fixture = new fuzz::Program;
    fixture->boxes.fake.clear();
    for (const auto &[proto, name] : {std::pair{templates::kSiteProto, QStringLiteral("Site1.mdb")},
                                      std::pair{templates::kProfileProto, QStringLiteral("Profile0.mdb")},
                                      std::pair{templates::kTransProto, QStringLiteral("Trans.mdb")}})
        fixture->folder.fresh(proto, name);

    fuzz::Choices in(fuzz::bytes(data, size));
    const int kind = 1 + in.below(8);
    const Table &table = tableOf(kind);
    struct Sent {
        int type;
        Record record;
    };
    std::vector<Sent> frames;
    for (const QByteArray &line : in.rest().split('\n')) {
        if (line.isEmpty() || int(frames.size()) >= kMostFrames)
            continue;
        const int choice = uint8_t(line[0]) % 4;
        frames.push_back({choice < 2 ? int(MessageType::RecordReply)
                          : choice == 2 ? int(MessageType::TransferEnd)
                                        : int(MessageType::TransferAbort),
                          choice < 2 ? recordFrom(kind, line) : Record{}});
    }

    unitemu::MemoryUnit site;
    ResetSharedState();
    ResetLinkHooks();
    ResetTableDownloadHooks();
    SiteSelection selection;
    selection.description = QStringLiteral("Fuzz Site");
    selection.number = QStringLiteral("1");
    selection.profile = QStringLiteral("Profile0.mdb");
    selection.connectionType = QStringLiteral("Direct");
    selection.commPort = 1;
    SetCurrentSite(selection, true);
    AckTimeout = 2;
    MSComm1().setCommPort(1);
    DownloadTableKind = int16_t(kind);
    unitemu::Reaction &serve = site.unit().on(TableKind(kind)->requestType).ack();
    for (const Sent &f : frames)
        serve.send(fuzz::unitFrame(0, f.type, f.record.payload)).awaitAck();

    QuietView view;
    bool ok = false;
    TableResult result;
    {
        TableDownloadSession session(view);
        session.prepare();
        ok = session.DownloadOneTable();
        result = session.lastResult();
        CloseLink();
    }

    // The target's own reading of the frames.
    std::optional<TableEnding> ending;
    int records = 0;
    QSet<int> keys;
    int repeats = 0;
    QList<QByteArray> received;      // every record reply taken, repeats too
    std::vector<Record> stored;      // the records to store, each key once
    bool allDigits = true;
    for (const Sent &f : frames) {
        if (f.type == MessageType::TransferEnd) {
            ending = TableEnding::End;
            break;
        }
        if (f.type == MessageType::TransferAbort) {
            ending = TableEnding::Abort;
            break;
        }
        received << f.record.payload;
        if (kind == 1) {
            ending = TableEnding::FirstRecord;
            ++records;
            stored.push_back(f.record);
            allDigits = f.record.digits;
            break;
        }
        if (f.record.key && keys.contains(*f.record.key)) {
            if (++repeats >= std::max<int>(int(keys.size()), kLoopRepeats)) {
                ending = TableEnding::Endless;
                break;
            }
            continue;
        }
        // A record without a key leaves the run of repeats as it stands.
        if (f.record.key) {
            keys.insert(*f.record.key);
            repeats = 0;
        }
        ++records;
        stored.push_back(f.record);
        allDigits = allDigits && f.record.digits;
    }
    const QString what = QStringLiteral("table %1: ending %2 after %3 records, downloaded %4")
                             .arg(kind)
                             .arg(int(result.ending))
                             .arg(result.records)
                             .arg(ok);

    // Table.txt: every record taken, repeats too, as the unit sent it.
    QByteArray text;
    {
        QFile file(fixture->folder.file(TableTextFile));
        if (file.open(QIODevice::ReadOnly))
            text = file.readAll();
    }
    QList<QByteArray> lines = text.split('\n');
    FUZZ_CHECK(lines.takeLast().isEmpty(), what + QStringLiteral(": Table.txt ") + shown(text));
    FUZZ_CHECK(lines.size() == received.size(),
               what + QStringLiteral(": %1 lines in Table.txt for %2 records").arg(lines.size()).arg(received.size()));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        FUZZ_CHECK(lines[i].endsWith('\r'), what + QStringLiteral(": Table.txt ") + shown(lines[i]));
        lines[i].chop(1);
        if (kind == DriverTableKind)
            FUZZ_CHECK(pinHidden(received[i], lines[i]),
                       what + QStringLiteral(": Table.txt ") + shown(lines[i]) + QStringLiteral(" for ")
                           + shown(received[i]));
        else
            FUZZ_CHECK(lines[i] == received[i], what + QStringLiteral(": Table.txt ") + shown(lines[i]));
    }

    if (ending == TableEnding::Endless) {
        FUZZ_CHECK(result.ending == TableEnding::Endless && !ok, what);
    } else if (!ending) {
        FUZZ_CHECK(result.ending == TableEnding::TimeOut || result.ending == TableEnding::TokenOffers, what);
        FUZZ_CHECK(!ok, what);
    } else if (result.ending == TableEnding::StoreFailed) {
        // Only a record not made of digits can be refused.
        FUZZ_CHECK(!allDigits && *ending != TableEnding::Abort, what);
        FUZZ_CHECK(!ok && result.records == records, what);
    } else {
        FUZZ_CHECK(result.ending == *ending, what);
        FUZZ_CHECK(result.records == records, what);
        FUZZ_CHECK(ok == (*ending == TableEnding::End || *ending == TableEnding::FirstRecord), what);
    }

    // What the table holds now, against what it shipped with.
    const QString file =
        fixture->folder.file(table.site ? QStringLiteral("Site1.mdb") : QStringLiteral("Profile0.mdb"));
    const QString pristine =
        fixture->folder.pristine(table.site ? templates::kSiteProto : templates::kProfileProto);
    const std::map<QString, Row> now = rowsOf(file, table), shipped = rowsOf(pristine, table);
    const bool refused = result.ending == TableEnding::StoreFailed;
    if (!refused && (ending == TableEnding::End || ending == TableEnding::Abort || ending == TableEnding::FirstRecord))
        checkStoredFields(kind, stored, now, what);
    if (kind == 1) {
        FUZZ_CHECK(now.size() == 1, what + QStringLiteral(": %1 System Configuration rows").arg(now.size()));
        if (ending != TableEnding::FirstRecord)
            return;
        const Record &r = stored.front();
        if (!r.key) {
            FUZZ_CHECK(now == shipped, what + QStringLiteral(": stored without a firmware version"));
            return;
        }
        if (!r.digits)
            return;
        const QList<QByteArray> f = r.payload.split(',');
        const auto want = [&](const QString &name, const QString &value) {
            const QString got = field(file, table, QString(), name).toString();
            FUZZ_CHECK(got == value, what + QLatin1Char(' ') + name + QStringLiteral(": ") + got
                                         + QStringLiteral(", sent ") + shown(r.payload));
        };
        // Firmware in tenths as "00.0", the site as "000", the unit as "00".
        want(QStringLiteral("Firmware Version"),
             padded(*r.key / 10, 2) + QLatin1Char('.') + QString::number(*r.key % 10));
        want(QStringLiteral("Site Number"), padded(f[1].toInt(), 3));
        want(QStringLiteral("Unit Number"), padded(f[2].toInt(), 2));
        return;
    }
    QSet<QString> sent;
    for (const Record &r : stored)
        if (r.key)
            sent.insert(padded(*r.key, table.keyWidth));
    for (const auto &[key, row] : now)
        FUZZ_CHECK(shipped.count(key) || sent.contains(key), what + QStringLiteral(": a row under ") + key);
    if (ending == TableEnding::Endless) {
        FUZZ_CHECK(now == shipped, what + QStringLiteral(": a table sent without end stored"));
        return;
    }
    if (ending != TableEnding::End && ending != TableEnding::Abort)
        return;
    for (const Record &r : stored) {
        if (!r.digits)
            continue;
        const QString key = padded(*r.key, table.keyWidth);
        FUZZ_CHECK(now.count(key), what + QStringLiteral(": no row for ") + shown(r.payload));
        if (kind == DriverTableKind) {
            const QString pin = padded(r.payload.split(',')[2].toInt(), 4);
            const QString got = field(file, table, key, QStringLiteral("Security Number")).toString();
            FUZZ_CHECK(got == pin, what + QStringLiteral(": PIN ") + got + QStringLiteral(" for ") + shown(r.payload));
        }
    }
}
