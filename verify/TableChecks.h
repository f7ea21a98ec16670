#pragma once
// The checks of one scanned file against its prototype: the table definition check
// (missing trailing fields are appended to the working copy and filled with the
// prototype's first-row values) and the index check (missing indexes are made, each
// over the field of its own name). Both read the file under check and the prototype
// and change only the working copy.

#include "platform/db/Database.h"

#include <QString>
#include <vector>

// The three databases open while one file is scanned.
class CheckContext
{
public:
    QString fileName;              // as the listing gave it, for report lines
    db::Database CheckedDatabase;  // the file under check, read only
    db::Database ProtoDatabase;    // its prototype, read only
    db::Database CopyDatabase;     // copy.mdb, which receives every change
};

struct DefinitionMember {
    QString table;
    QString current;   // the line when the field counts agree
    QString updated;   // the line after the fields were appended
    bool exactBlank;   // only "" counts as a blank text (else blanks only do too)
    // Set for a table newer than the files: one that lacks it gets it, empty,
    // as the prototype holds it, and this line.
    QString created = QString();
};

struct IndexMember {
    QString table;
    QString current;
    QString updated;
};

// The members, in the order the scans run them.
const std::vector<DefinitionMember> &SiteDefinitionMembers();
const std::vector<DefinitionMember> &ProfileDefinitionMembers();
const std::vector<DefinitionMember> &TransactionDefinitionMembers();
const std::vector<IndexMember> &SiteIndexMembers();
const std::vector<IndexMember> &ProfileIndexMembers();
const std::vector<IndexMember> &TransactionIndexMembers();

// Brings each field of `checked` that the prototype table holds in another type, or
// as a wider text, to the prototype's type and size in the copy, its values
// converted; a field whose values do not convert keeps its type and gets a line
// naming file, table and field, and ErrorsEncountered. True when a field changed.
bool RetypeOlderFields(CheckContext &ctx, const QString &table, const db::TableDef &checked,
                       const db::TableDef &proto);

// Also brings fields of an older type to the prototype's (RetypeOlderFields); the
// "updated" line then follows even when the field counts agree.
// Errors of the database layer leave as db::Error; the copy may then be half changed.
void CheckTableDefinition(CheckContext &ctx, const DefinitionMember &member);
// A prototype index the rule cannot rebuild (its name is no field of the table, or
// the table has it under another letter case) gives a line and sets
// ErrorsEncountered; the other indexes are still made.
void CheckTableIndexes(CheckContext &ctx, const IndexMember &member);
