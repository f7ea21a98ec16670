#pragma once
// A recordset over a table (stored order, or the order of an index once
// setIndex() is called) or over a query. It keeps only the keyset (the rowids,
// in the recordset's order) and fetches rows by rowid in small pages, so no
// statement stays open between calls and other connections are never blocked.
//
// Behaviour follows the recordsets the program was written against:
//  - Rows added through this recordset join it at the end (table order: in
//    rowid order, which is the end too); the current row stays where it was,
//    and lastModified() names the new row.
//  - Rows deleted through it leave it: the current row then reads as 3167
//    "Record is deleted." until the next move.
//  - Moving past either end raises 3021; MoveFirst/MoveLast on an empty
//    recordset raise 3021.
//  - Reading or editing with no current row raises 3021.
//  - Moving while an AddNew/Edit is pending drops the pending changes.
//  - Rows are read a page at a time and kept around the cursor; a write
//    committed to the file by any connection of the program (this one
//    included) is noticed at the next read, which then reads the file again.
//    syncWithFile() notices the writes of other programs too.
//
// Values in and out are QVariant; null is QVariant(). Read back as: Boolean
// bool; Byte/Integer/Long/Counter int; Currency double (exact to 4 decimals,
// kept as a scaled integer in the file); Single float; Double double;
// Date/Time QDateTime (local, whole seconds); Text/Memo QString.

#include "platform/db/Error.h"
#include "platform/db/Schema.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <vector>

namespace db {

namespace detail {
struct Connection;
struct RecordsetState;
} // namespace detail

// A row's identity for as long as the row exists (its rowid).
using Bookmark = qint64;

// Comparison of a Find criterion or a Seek.
enum class Op {
    Equal,        // =
    NotEqual,     // <>
    Less,         // <
    LessEqual,    // <=
    Greater,      // >
    GreaterEqual, // >=
    Like,         // Like, with * ? # [list] [!list] wildcards, letter case ignored
    IsNull,       // Is Null (value unused)
};

// One condition of a Find. Criteria in a list are combined with And. The value
// is bound, never spliced into text: quotes, brackets and percent signs in it
// are plain characters (except as wildcards of Like). Text compares without
// regard to letter case. The value is converted to the field's type first
// (3464 when it does not convert).
struct Criterion {
    QString field;
    Op op = Op::Equal;
    QVariant value;
};
using Criteria = std::vector<Criterion>;

class Recordset {
public:
    enum class Kind {
        Table,    // openTable: the table itself; Seek works here
        Dynaset,  // openQuery over one table: updatable, rows fetched by rowid
        Snapshot, // openQuery of anything else: values copied at open, read-only
    };
    enum class EditMode { None, Edit, AddNew };

    Recordset();
    ~Recordset();
    Recordset(Recordset&&) noexcept;
    Recordset& operator=(Recordset&&) noexcept;
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    bool isOpen() const;
    void close();          // drops a pending edit; further use raises 3420
    Kind kind() const;
    bool updatable() const;
    QString tableName() const; // the table a Table or Dynaset recordset is over

    // ---- Fields (names match without regard to case).
    int fieldCount() const;
    FieldDef field(int ordinal) const;                 // 3265 when out of range
    int fieldIndex(const QString& name) const;         // -1 when absent
    QStringList fieldNames() const;

    QVariant value(const QString& name) const;         // 3265 unknown field
    QVariant value(int ordinal) const;
    QVariantList values() const;                       // the whole current row
    // Only while an AddNew or Edit is pending (else 3020). Converts and checks
    // at once: 3421 (no conversion / out of range), 3163 (too long),
    // 3164 (Counter).
    void setValue(const QString& name, const QVariant& value);
    void setValue(int ordinal, const QVariant& value);

    // ---- Position.
    bool bof() const;
    bool eof() const;
    void moveFirst();
    void moveLast();
    void moveNext();
    void movePrevious();
    int recordCount() const;              // exact, rows deleted through it excluded
    int absolutePosition() const;         // 0-based; -1 with no current row
    bool hasCurrent() const;              // a current row (no count, unlike absolutePosition)
    void setAbsolutePosition(int position); // 3001 when out of range
    Bookmark bookmark() const;            // 3021 with no current row
    void setBookmark(Bookmark bookmark);  // 3159 when the row is not in the recordset
    Bookmark lastModified() const;        // the row last added or changed; 3021 if none
    void requery();                       // reloads the keyset, moves to the first row
    // Asks the file (one statement) whether another connection, of this
    // program or of another, wrote to it since the last ask; if so, rows are
    // read again as stored. No move.
    void syncWithFile();

    // ---- Find: searches from the first/last row or from the row after/before
    // the current one; on a match moves there, else keeps the position.
    // Returns !noMatch().
    bool findFirst(const Criteria& criteria);
    bool findLast(const Criteria& criteria);
    bool findNext(const Criteria& criteria);
    bool findPrevious(const Criteria& criteria);
    bool noMatch() const;

    // ---- Seek (Table recordsets only, else 3251). setIndex orders the
    // recordset by that index (3015 unknown index; an empty name returns to
    // stored order). seek needs an index (3019); op is Equal, Less, LessEqual,
    // Greater or GreaterEqual; key holds one value per index field (a leading
    // subset is allowed). =, >=, > find the first row in index order, <, <=
    // the last. Returns !noMatch().
    void setIndex(const QString& indexName);
    QString index() const;
    bool seek(Op op, const QVariantList& key);

    // ---- Editing (3027 on a Snapshot).
    EditMode editMode() const;
    void addNew();          // a new row with every field null
    void edit();            // 3021 no current row, 3167 deleted
    // Edit with the row as the operator was shown it (values() of the same
    // row, read earlier) taken as the row read: a change stored since then
    // refuses the Update too. A row of another size is ignored (plain Edit).
    void edit(const QVariantList& asShown);
    // Writes the pending row: 3314 Required field null, 3315 zero-length text
    // not allowed, 3058 primary key field null, 3022 duplicate in a unique
    // index. A failed Update keeps the edit pending. Counter fields are
    // readable through lastModified() afterwards.
    // After Edit only the fields set to another value than the one read are
    // written, and only when the row as stored is still the row read at Edit:
    // else 3197 (changed by another connection or program) or 3167 (gone),
    // and nothing is written.
    void update();
    void cancelUpdate();    // 3020 when nothing is pending
    void deleteCurrent();   // 3021 no current row, 3167 already deleted

    // ---- Paging by rowid, for grid models (no change of the current row).
    Bookmark rowidAt(int position) const;             // 3001 when out of range
    QVariantList rowByRowid(Bookmark rowid) const;    // empty when the row is gone
    // The rows at [firstPosition, firstPosition + count), with their rowids when asked.
    std::vector<QVariantList> page(int firstPosition, int count, std::vector<Bookmark>* bookmarks = nullptr) const;

private:
    friend class Database;
    explicit Recordset(std::unique_ptr<detail::RecordsetState> state);
    std::unique_ptr<detail::RecordsetState> d;
};

// Whether the current row is gone from the file (deleted by another
// connection or program since it was read); asks the file first.
bool currentRowGone(Recordset& rs);
// From the position, steps in the direction over rows gone from the file:
// true when it stops on a row, false past that end.
bool stepOverGone(Recordset& rs, bool forward);

} // namespace db
