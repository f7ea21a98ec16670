/*
 * The table definition and index checks of one scanned file. Each check reads the table's
 * definition from the file under check and from the prototype through tableOf, and writes only to
 * the copy in CheckContext. CheckTableDefinition first retypes older fields, then appends the
 * prototype fields that lie past the checked table's field count and fills them from the
 * prototype's first row. CheckTableIndexes makes each prototype index the checked table lacks,
 * over the field of the same name. Each check does its changes to the copy in one transaction, and
 * the member lists fix the tables and report lines of each scan.
 */
#include "verify/TableChecks.h"

#include "platform/vb/Runtime.h"
#include "verify/Start.h"

#include <QStringList>
#include <algorithm>

namespace {

QString s(const char *text) { return QString::fromLatin1(text); }

// A null value is never blank, so a null prototype value stays null and is later skipped. With
// exact, only "" is blank; otherwise "   " is blank too, as it trims to "".
bool isBlank(const QVariant &value, bool exact)
{
    if (value.isNull())
        return false;
    const QString text = value.toString();
    return exact ? text.isEmpty() : vb::Trim(text).isEmpty();
}

// A missing table leaves as db::ErrTableNotFound naming the table, before tableDef is asked for
// it.
db::TableDef tableOf(db::Database &database, const QString &table)
{
    if (!database.hasTable(table))
        throw db::makeError(db::ErrTableNotFound, table);
    return database.tableDef(table);
}

// Names are compared as they stand, untrimmed, through db::compareText.
bool hasField(const db::TableDef &def, const QString &name)
{
    for (const db::FieldDef &f : def.fields)
        if (db::compareText(f.name, name) == 0)
            return true;
    return false;
}

// A field appended to the copy and the value every existing row gets; a null value means no UPDATE
// is run for it.
struct NewField {
    QString name;
    QVariant value;
};

// A field the file holds in another type than its prototype's, or as a narrower
// text: the values the validator writes in their fixed forms would not keep them.
bool isOlderType(const db::FieldDef &field, const db::FieldDef &protoField)
{
    // Text 20 against a prototype's Text 50 is older; Text 50 against Text 20 is not, and any type
    // difference counts as older.
    if (field.type != protoField.type)
        return true;
    return field.type == db::FieldType::Text && field.size < protoField.size;
}

} // namespace

bool RetypeOlderFields(CheckContext &ctx, const QString &table, const db::TableDef &checked,
                       const db::TableDef &proto)
{
    bool retyped = false;
    // Fields are paired by trimmed name under db::compareText; a field the prototype does not hold
    // is left alone.
    for (const db::FieldDef &field : checked.fields) {
        const auto protoField = std::find_if(proto.fields.begin(), proto.fields.end(), [&](const db::FieldDef &p) {
            return db::compareText(vb::Trim(p.name), vb::Trim(field.name)) == 0;
        });
        if (protoField == proto.fields.end() || !isOlderType(field, *protoField))
            continue;
        db::FieldDef target = *protoField;
        // Rows that exist keep what they hold, also an empty text or none.
        target.required = field.required && protoField->required;
        target.allowZeroLength = target.type == db::FieldType::Text || target.type == db::FieldType::Memo;
        // Each field is altered on its own: a failure reports its line and the loop goes on, so
        // the result is true if any field changed.
        try {
            ctx.CopyDatabase.alterField(table, field.name, target);
            retyped = true;
        } catch (const db::Error &e) {
            ReportError(QStringLiteral("%1 %2 Field %3 Not Converted: %4").arg(ctx.fileName, table, field.name,
                                                                               e.description()));
        }
    }
    return retyped;
}

const std::vector<DefinitionMember> &SiteDefinitionMembers()
{
    static const std::vector<DefinitionMember> members = {
        {s("Events"), s("Events Table Definition Is Current"), s("Events Table Definition Was Updated"), false},
        {s("FuelPos"), s("Fuel Pos Table Definition Is Current"), s("Fuel Pos Table Definition Was Updated"), false},
        {s("FuelType"), s("Fuel Type Table Definition Is Current"), s("Fuel Type Table Definition Was Updated"), false},
        {s("System Configuration"), s("System Configuration Table Definition Is Current"),
         s("System Configuration Table Definition Was Updated"), false},
    };
    return members;
}

const std::vector<DefinitionMember> &ProfileDefinitionMembers()
{
    // Only "Transmitted Values" carries a created line, so a profile file lacking that table gets
    // it made rather than failing in tableOf.
    static const std::vector<DefinitionMember> members = {
        {s("Vehicle"), s("Vehicle Table Definition Is Current"), s("Vehicle Table Definition Was Updated"), false},
        {s("Vehicle Class"), s("Vehicle Class Table Definition Is Current"),
         s("Vehicle Class Table Definition was updated"), false},
        {s("Card"), s("Card Table Is Definition Current"), s("Card Table Definition Was Updated"), false},
        {s("Department"), s("Department Table Definition Is Current"), s("Department Table Definition Was Updated"),
         false},
        {s("Driver"), s("Driver Table Definition Is Current"), s("Driver Table Definition Was Updated"), false},
        {s("Transmitted Values"), s("Transmitted Values Table Definition Is Current"),
         s("Transmitted Values Table Definition Was Updated"), false, s("Transmitted Values Table Was Created")},
    };
    return members;
}

const std::vector<DefinitionMember> &TransactionDefinitionMembers()
{
    // The transaction table alone sets exactBlank, so only "" is replaced there.
    static const std::vector<DefinitionMember> members = {
        {s("Transactions"), s("Transaction Table Definition Is Current"), s("Transaction Table Definition Was Updated"),
         true},
    };
    return members;
}

const std::vector<IndexMember> &SiteIndexMembers()
{
    static const std::vector<IndexMember> members = {
        {s("Events"), s("Events Table Indexes Are Current"), s("Events Table Indexes Definition Was Updated")},
        {s("FuelPos"), s("Fuel Pos Table Indexes Are Current"), s("FuelPos Table Indexes Definition Was Updated")},
        {s("FuelType"), s("Fuel Type  Table Indexes Are Current"), s("Fuel Type Table Indexes Definition Was Updated")},
        {s("System Configuration"), s("System Configuration Table Indexes Are Current"),
         s("System Configuration Table Indexes Definition Was Updated")},
    };
    return members;
}

const std::vector<IndexMember> &ProfileIndexMembers()
{
    static const std::vector<IndexMember> members = {
        {s("Vehicle"), s("Vehicle Table Indexes Are Current"), s("Vehicle Table Indexes Definition Was Updated")},
        {s("Vehicle Class"), s("Vehicle Class Table Indexes Are Current"), s("Vehicle Class Indexes Definition Was Updated")},
        {s("Department"), s("Department Table Indexes Are Current"), s("Department Table Indexes Definition Was Updated")},
        {s("Driver"), s("Driver Table Indexes Are Current"), s("Driver Table Indexes Definition Was Updated")},
        {s("Card"), s("Card Table Indexes Are Current"), s("Card Table Indexes Definition Was Updated")},
    };
    return members;
}

const std::vector<IndexMember> &TransactionIndexMembers()
{
    static const std::vector<IndexMember> members = {
        {s("Transactions"), s("Transaction Table Indexes Are Current"),
         s("Transaction Table Indexes Definition Was Updated")},
    };
    return members;
}

void CheckTableDefinition(CheckContext &ctx, const DefinitionMember &member)
{
    // The new table is made in the copy from the prototype's definition, empty, and no field or
    // value check follows.
    if (!member.created.isEmpty() && !ctx.CheckedDatabase.hasTable(member.table)) {
        const db::TableDef proto = tableOf(ctx.ProtoDatabase, member.table);
        ctx.CopyDatabase.createTable(proto);
        ReportLine(member.created);
        return;
    }
    const db::TableDef checked = tableOf(ctx.CheckedDatabase, member.table);
    const db::TableDef proto = tableOf(ctx.ProtoDatabase, member.table);
    const int checkedCount = int(checked.fields.size());
    const int protoCount = int(proto.fields.size());
    // Retyping runs before the counts are compared, so a table with equal counts still reports its
    // updated line when a field changed.
    const bool retyped = RetypeOlderFields(ctx, member.table, checked, proto);
    if (protoCount == checkedCount) {
        ReportLine(retyped ? member.updated : member.current);
        return;
    }
    // Called only for its error, so a copy lacking the table fails before the transaction begins.
    tableOf(ctx.CopyDatabase, member.table);

    // The prototype's first row, which the new fields take in every existing row.
    db::Recordset protoRecords = ctx.ProtoDatabase.openTable(member.table);
    // With an empty prototype table every new field gets a null value, and the copy's rows keep
    // the new fields unset.
    const bool protoEmpty = protoRecords.eof();

    std::vector<NewField> created;
    ctx.CopyDatabase.beginTrans();
    // The missing fields are taken as the prototype's trailing ones: with 12 checked fields and 14
    // in the prototype, fields 12 and 13 are appended.
    for (int p = checkedCount; p < protoCount; ++p) {
        const db::FieldDef &pf = proto.fields[size_t(p)];
        db::FieldDef field;
        field.name = vb::Trim(pf.name);
        field.type = pf.type;
        // Only Text, Boolean, Long and DateTime fields are appended; any other type gives "invalid
        // data item" and is skipped without a value.
        switch (pf.type) {
        case db::FieldType::Text:
            field.size = pf.size;
            field.allowZeroLength = true;
            break;
        case db::FieldType::Boolean:
        case db::FieldType::Long:
        case db::FieldType::DateTime:
            break;
        default:
            ReportLine(s("invalid data item"));
            continue;
        }
        ctx.CopyDatabase.appendField(member.table, field);
        QVariant value;
        if (!protoEmpty) {
            // The value is read by the field's position p in the prototype's definition.
            value = protoRecords.value(p);
            if (pf.type == db::FieldType::Text && isBlank(value, member.exactBlank))
                value = s(" ");
        }
        created.push_back({field.name, value});
    }
    protoRecords.close();

    // One statement per field writes what a per-row edit of every record would;
    // a null default leaves the new field as it already is.
    for (const NewField &f : created) {
        if (f.value.isNull())
            continue;
        // The UPDATE has no WHERE, so every existing row of the copy takes the value.
        ctx.CopyDatabase.execute(QStringLiteral("UPDATE %1 SET %2 = ?")
                                     .arg(db::quoteIdentifier(member.table), db::quoteIdentifier(f.name)),
                                 {f.value});
    }
    ctx.CopyDatabase.commitTrans();
    ReportLine(member.updated);
}

void CheckTableIndexes(CheckContext &ctx, const IndexMember &member)
{
    const db::TableDef checked = tableOf(ctx.CheckedDatabase, member.table);
    const db::TableDef proto = tableOf(ctx.ProtoDatabase, member.table);
    // Equal index counts, or a prototype with no indexes, count as current without any names being
    // compared.
    if (proto.indexes.size() == checked.indexes.size() || proto.indexes.empty()) {
        ReportLine(member.current);
        return;
    }
    QStringList working;
    // The checked file's index names, trimmed; an exact match skips a prototype index.
    for (const db::IndexDef &ix : checked.indexes)
        working << vb::Trim(ix.name);

    // Field existence is judged on the copy's definition, which may already hold fields appended
    // by the definition check.
    const db::TableDef copy = tableOf(ctx.CopyDatabase, member.table);
    QStringList refused;
    ctx.CopyDatabase.beginTrans();
    for (const db::IndexDef &protoIndex : proto.indexes) {
        const QString name = vb::Trim(protoIndex.name);
        if (working.contains(name, Qt::CaseSensitive))
            continue;
        // The rule builds an index over the field of the index's own name; a key
        // over other fields, or a name the table holds in another letter case,
        // cannot be made that way.
        bool takenInOtherCase = false;
        for (const QString &w : working)
            if (db::compareText(w, name) == 0)
                takenInOtherCase = true;
        // A refused index is only noted here; the others in the loop are still created.
        if (takenInOtherCase || !hasField(copy, name)) {
            refused << name;
            continue;
        }
        db::IndexDef index;
        index.name = name;
        index.fields = {{name, false}};
        ctx.CopyDatabase.createIndex(member.table, index);
    }
    ctx.CopyDatabase.commitTrans();
    // Refused indexes are reported after the commit, and the updated line follows even when every
    // index was refused.
    for (const QString &name : refused) {
        ReportError(QStringLiteral("%1: index %2 of table %3 cannot be made from its name")
                        .arg(ctx.fileName, name, member.table));
    }
    ReportLine(member.updated);
}
