#pragma once
// The catalogue of a database as Jet reports it through its TableDefs:
// field types with their sizes and flags, and indexes with their names and flags.
// Held as plain data so that the template layouts, the files we create and the
// verify program's checks all speak the same terms.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace db {

// Numbers are DAO's field type constants.
enum class FieldType : int {
    Boolean = 1,
    Byte = 2,
    Integer = 3,   // 16-bit
    Long = 4,      // 32-bit
    Currency = 5,
    Single = 6,
    Double = 7,
    DateTime = 8,
    Text = 10,
    Memo = 12,
    Counter = 101, // a Long that numbers itself (AutoIncrement)
};

struct FieldDef {
    QString name;
    FieldType type = FieldType::Text;
    int size = 0;              // Text: its width; others: Jet's fixed size (see fixedSize)
    bool required = false;
    bool allowZeroLength = false;
};

struct IndexField {
    QString name;
    bool descending = false;
};

struct IndexDef {
    QString name;              // unique within its table, as Jet scopes it
    std::vector<IndexField> fields;
    bool primary = false;
    bool unique = false;
    bool ignoreNulls = false;
    bool required = false;     // refuses a row with a null in any of its fields (3058)
};

struct TableDef {
    QString name;
    std::vector<FieldDef> fields;
    std::vector<IndexDef> indexes;
};

// Jet's reported size of a field of a fixed-size type (Text reports its width).
inline int fixedSize(FieldType t)
{
    switch (t) {
    case FieldType::Boolean: return 1;
    case FieldType::Byte: return 1;
    case FieldType::Integer: return 2;
    case FieldType::Long: return 4;
    case FieldType::Counter: return 4;
    case FieldType::Currency: return 8;
    case FieldType::Single: return 4;
    case FieldType::Double: return 8;
    case FieldType::DateTime: return 8;
    case FieldType::Memo: return 0;
    case FieldType::Text: return 0;
    }
    return 0;
}

} // namespace db
