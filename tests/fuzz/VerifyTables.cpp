// verify's table checks over an older file built from the input: the first
// byte chooses the table (of the site, profile and transaction files), the
// second how many of its last fields the file lacks, the third which of its
// indexes, the fourth which of its text fields are narrower (half the
// prototype's width); the rest gives the rows, one a line, their text
// fields cut from the line at "|" (Windows-1252). The table definition
// check and the index check then run on a copy, as a scan runs them.
// Properties:
//  - the copy's table has the prototype's fields, in the prototype's order,
//    each of the prototype's type and, a text, of its width; an appended
//    field is not required, and an appended text takes an empty text;
//  - every row keeps the values of all the fields the file had, and holds
//    the prototype's first-row value in each appended field, of whatever
//    type (a blank text as a blank);
//  - every prototype index named after a field of the table is there; an
//    index the file had keeps its fields and kind, and one the check made
//    covers the field of its name alone, ascending, neither primary nor
//    unique; the file under check and the prototype are never changed.

#include "platform/db/Database.h"
#include "platform/vb/Runtime.h"
#include "platform/vb/Win1252.h"
#include "templates/Templates.h"
#include "tests/fuzz/FuzzSupport.h"
#include "verify/TableChecks.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <map>

namespace {

constexpr int kMostRows = 8;

struct Member {
    DefinitionMember definition;
    IndexMember index;
    QString proto;
};

const std::vector<Member> &members()
{
    static const std::vector<Member> all = [] {
        std::vector<Member> out;
        const struct {
            const std::vector<DefinitionMember> &defs;
            const std::vector<IndexMember> &indexes;
            QString proto;
        } files[] = {{SiteDefinitionMembers(), SiteIndexMembers(), templates::kSiteProto},
                     {ProfileDefinitionMembers(), ProfileIndexMembers(), templates::kProfileProto},
                     {TransactionDefinitionMembers(), TransactionIndexMembers(), templates::kTransProto}};
        for (const auto &f : files)
            for (const DefinitionMember &d : f.defs)
                for (const IndexMember &i : f.indexes)
                    if (i.table == d.table)
                        out.push_back({d, i, f.proto});
        return out;
    }();
    return all;
}

// A value in one form whichever way the layer hands it back.
QString canonical(db::FieldType type, const QVariant &v)
{
    if (v.isNull())
        return QStringLiteral("<null>");
    switch (type) {
    case db::FieldType::Boolean: return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case db::FieldType::Byte:
    case db::FieldType::Integer:
    case db::FieldType::Long:
    case db::FieldType::Counter: return QString::number(v.toLongLong());
    case db::FieldType::Currency:
    case db::FieldType::Single:
    case db::FieldType::Double: return QString::number(v.toDouble(), 'g', 15);
    case db::FieldType::DateTime: return v.toDateTime().toString(Qt::ISODate);
    default: return v.toString();
    }
}

fuzz::ProgramFolder &folder()
{
    static fuzz::ProgramFolder *f = new fuzz::ProgramFolder;
    return *f;
}


} // namespace

ZEK_FUZZ_TARGET(data, size)
{
    fuzz::Choices in(fuzz::bytes(data, size));
    const Member &m = members()[size_t(in.below(int(members().size())))];
    const uint8_t missingChoice = in.byte();
    const uint8_t indexChoice = in.byte();
    const uint8_t narrowChoice = in.byte();

    fuzz::ProgramFolder &f = folder();
    const QString protoPath = f.pristine(m.proto);
    const QString checkedPath = f.file(QStringLiteral("checked.mdb"));
    const QString copyPath = f.file(QStringLiteral("copy.mdb"));

    // The prototype never changes (checked below), so what it holds is read once.
    struct Proto {
        db::TableDef def;
        QVariantList first;
        QByteArray digest;
    };
    static std::map<const Member *, Proto> protos;
    auto known = protos.find(&m);
    if (known == protos.end()) {
        Proto read;
        db::Database p = db::Database::open(protoPath, db::Database::OpenMode::ReadOnly);
        read.def = p.tableDef(m.definition.table);
        db::Recordset rs = p.openTable(m.definition.table);
        if (!rs.eof())
            for (int i = 0; i < int(read.def.fields.size()); ++i)
                read.first << rs.value(i);
        rs = db::Recordset();
        p.close();
        read.digest = fuzz::digest(protoPath);
        known = protos.emplace(&m, std::move(read)).first;
    }
    const db::TableDef &proto = known->second.def;
    const QVariantList &protoFirst = known->second.first;

    // The older layout: the last fields gone, with the indexes over them, and
    // some other indexes.
    const int missing = missingChoice % qMin<int>(int(proto.fields.size()), 8);
    db::TableDef old = proto;
    old.fields.resize(old.fields.size() - size_t(missing));
    old.indexes.clear();
    for (size_t i = 0; i < proto.indexes.size(); ++i) {
        bool over = true;
        for (const db::IndexField &ixf : proto.indexes[i].fields) {
            bool present = false;
            for (const db::FieldDef &fd : old.fields)
                present = present || fd.name == ixf.name;
            over = over && present;
        }
        if (over && !((indexChoice >> (i % 8)) & 1))
            old.indexes.push_back(proto.indexes[i]);
    }
    for (size_t i = 0, text = 0; i < old.fields.size(); ++i) {
        db::FieldDef &fd = old.fields[i];
        if (fd.type == db::FieldType::Text && ((narrowChoice >> (text++ % 8)) & 1))
            fd.size = qMax(1, fd.size / 2);
    }

    std::vector<QVariantList> rows;
    for (const QByteArray &line : in.rest().split('\n')) {
        if (int(rows.size()) >= kMostRows || line.isEmpty())
            break;
        const QStringList pieces = vb::fromWin1252(line).split(QLatin1Char('|'));
        QVariantList row;
        for (size_t i = 0; i < old.fields.size(); ++i)
            row << fuzz::valueFor(old.fields[i], pieces.value(qsizetype(i) % pieces.size()));
        rows.push_back(row);
    }

    QFile::remove(checkedPath);
    QFile::remove(copyPath);
    int stored = 0;
    {
        // One transaction for the whole file: a commit each costs more than the checks.
        db::Database checked = db::Database::create(checkedPath);
        checked.beginTrans();
        checked.createTable(old);
        QStringList names, marks;
        for (const db::FieldDef &fd : old.fields) {
            names << db::quoteIdentifier(fd.name);
            marks << QStringLiteral("?");
        }
        const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(db::quoteIdentifier(old.name), names.join(QLatin1Char(',')),
                                        marks.join(QLatin1Char(',')));
        std::vector<QVariantList> kept;
        for (const QVariantList &row : rows) {
            try {
                checked.execute(insert, row);
                kept.push_back(row);
            } catch (const db::Error &) {
                // A row the older layout refuses (a key twice, a required field) is left out.
            }
        }
        checked.commitTrans();
        rows = kept;
        stored = int(rows.size());
    }
    FUZZ_CHECK(QFile::copy(checkedPath, copyPath), copyPath);
    const QByteArray checkedBefore = fuzz::digest(checkedPath);
    const QByteArray &protoBefore = known->second.digest;

    CheckContext ctx;
    ctx.fileName = QStringLiteral("checked.mdb");
    ctx.CheckedDatabase = db::Database::open(checkedPath, db::Database::OpenMode::ReadOnly);
    ctx.ProtoDatabase = db::Database::open(protoPath, db::Database::OpenMode::ReadOnly);
    ctx.CopyDatabase = db::Database::open(copyPath);
    CheckTableDefinition(ctx, m.definition);
    CheckTableIndexes(ctx, m.index);

    const db::TableDef after = ctx.CopyDatabase.tableDef(m.definition.table);
    const QString what = m.definition.table + QStringLiteral(" less %1 fields").arg(missing);
    FUZZ_CHECK(after.fields.size() == proto.fields.size(), what);
    for (size_t i = 0; i < proto.fields.size(); ++i) {
        const db::FieldDef &a = after.fields[i], &p = proto.fields[i];
        const QString field = what + QStringLiteral(": ") + a.name;
        FUZZ_CHECK(db::compareText(vb::Trim(a.name), vb::Trim(p.name)) == 0, field);
        FUZZ_CHECK(a.type == p.type, field + QStringLiteral(" of type %1, not %2").arg(int(a.type)).arg(int(p.type)));
        if (p.type == db::FieldType::Text)
            FUZZ_CHECK(a.size == p.size, field + QStringLiteral(" %1 wide, not %2").arg(a.size).arg(p.size));
        if (i >= old.fields.size()) {
            FUZZ_CHECK(!a.required, field + QStringLiteral(" required"));
            FUZZ_CHECK(a.type != db::FieldType::Text || a.allowZeroLength, field + QStringLiteral(" refuses \"\""));
        }
    }

    db::Recordset rs = ctx.CopyDatabase.openTable(m.definition.table);
    int n = 0;
    for (; !rs.eof(); rs.moveNext(), ++n) {
        FUZZ_CHECK(n < stored, what);
        for (size_t i = 0; i < old.fields.size(); ++i) {
            const db::FieldType type = old.fields[i].type;
            const QString got = canonical(type, rs.value(int(i)));
            const QString want = canonical(type, rows[size_t(n)][qsizetype(i)]);
            FUZZ_CHECK(got == want, what + QStringLiteral(" kept field ") + old.fields[i].name + QStringLiteral(": ")
                                        + got + QStringLiteral(", expected ") + want);
        }
        for (size_t i = old.fields.size(); i < proto.fields.size() && !protoFirst.isEmpty(); ++i) {
            const db::FieldType type = proto.fields[i].type;
            const QVariant expected = protoFirst[qsizetype(i)];
            if (expected.isNull())
                continue;
            const bool blank = type == db::FieldType::Text
                               && (m.definition.exactBlank ? expected.toString().isEmpty()
                                                           : vb::Trim(expected.toString()).isEmpty());
            const QString want = blank ? QStringLiteral(" ") : canonical(type, expected);
            const QString got = canonical(type, rs.value(int(i)));
            FUZZ_CHECK(got == want, what + QStringLiteral(" new field ") + proto.fields[i].name + QStringLiteral(": ")
                                        + got + QStringLiteral(", expected ") + want);
        }
    }
    FUZZ_CHECK(n == stored, what);

    for (const db::IndexDef &ix : proto.indexes) {
        bool isField = false;
        for (const db::FieldDef &fd : after.fields)
            isField = isField || fd.name == vb::Trim(ix.name);
        if (!isField)
            continue;
        bool there = false;
        for (const db::IndexDef &a : after.indexes)
            there = there || db::compareText(vb::Trim(a.name), vb::Trim(ix.name)) == 0;
        FUZZ_CHECK(there, what + QStringLiteral(" index ") + ix.name);
    }
    const auto columns = [](const db::IndexDef &ix) {
        QStringList out;
        for (const db::IndexField &f : ix.fields)
            out << f.name + (f.descending ? QStringLiteral(" desc") : QString());
        return out.join(QStringLiteral(", "));
    };
    for (const db::IndexDef &a : after.indexes) {
        const QString index = what + QStringLiteral(" index ") + a.name + QStringLiteral(" (") + columns(a)
                              + QStringLiteral(")");
        const auto had = std::find_if(old.indexes.begin(), old.indexes.end(),
                                      [&](const db::IndexDef &o) { return o.name == a.name; });
        if (had != old.indexes.end()) {
            FUZZ_CHECK(columns(a).compare(columns(*had), Qt::CaseInsensitive) == 0 && a.unique == had->unique
                           && a.primary == had->primary,
                       index);
            continue;
        }
        FUZZ_CHECK(a.fields.size() == 1 && db::compareText(a.fields[0].name, vb::Trim(a.name)) == 0
                       && !a.fields[0].descending && !a.unique && !a.primary,
                   index);
    }
    ctx.CheckedDatabase.close();
    ctx.ProtoDatabase.close();
    ctx.CopyDatabase.close();
    FUZZ_CHECK(fuzz::digest(checkedPath) == checkedBefore && fuzz::digest(protoPath) == protoBefore, what);
}
