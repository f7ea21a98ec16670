/*
 * Turns the layer's error numbers into the Error values it throws, and sorts those numbers by
 * kind. makeError hands the number and up to two texts to describe. For each number the layer
 * knows, describe picks a fixed message and puts `a` where that message names a table, field or
 * file. For any other number, the texts themselves become the message. isContentError reads the
 * number alone, so it can sort any caught Error without looking at its description.
 */
#include "platform/db/Error.h"

namespace db {

namespace {

// For a known number only `a` is used, and only by the messages that hold %1; `b` is ignored. An
// empty `a` leaves the quotes empty, as in "Table '' already exists."
QString describe(int number, const QString& a, const QString& b)
{
    switch (number) {
    case ErrInvalidArgument: return QStringLiteral("Invalid argument.");
    case ErrTableExists: return QStringLiteral("Table '%1' already exists.").arg(a);
    case ErrIndexNotFound:
        return QStringLiteral("'%1' isn't an index in this table. Look in the Indexes collection of the "
                              "TableDef object to determine the valid index names.").arg(a);
    case ErrNoCurrentIndex: return QStringLiteral("Operation invalid without a current index.");
    case ErrUpdateWithoutEdit: return QStringLiteral("Update or CancelUpdate without AddNew or Edit.");
    case ErrNoCurrentRecord: return QStringLiteral("No current record.");
    case ErrDuplicateKey:
        return QStringLiteral("The changes you requested to the table were not successful because they would "
                              "create duplicate values in the index, primary key, or relationship. Change the "
                              "data in the field or fields that contain duplicate data, remove the index, or "
                              "redefine the index to permit duplicate entries and try again.");
    case ErrFileNotFound: return QStringLiteral("Could not find file '%1'.").arg(a);
    case ErrReadOnly: return QStringLiteral("Cannot update. Database or object is read-only.");
    case ErrNoTransaction:
        return QStringLiteral("You tried to commit or rollback a transaction without first beginning a transaction.");
    case ErrInvalidPath: return QStringLiteral("'%1' is not a valid path.").arg(a);
    case ErrNoFieldDefined: return QStringLiteral("No field defined--cannot append TableDef or Index.");
    case ErrUnknownInsertField:
        return QStringLiteral("The INSERT INTO statement contains the following unknown field name: '%1'. Make sure "
                              "you have typed the name correctly, and try the operation again.").arg(a);
    case ErrDamaged:
        return QStringLiteral("Cannot open database '%1'. It may not be a database that your application "
                              "recognizes, or the file may be corrupt.").arg(a);
    case ErrNullInKey: return QStringLiteral("Index or primary key cannot contain a Null value.");
    case ErrBadFieldInCriteria:
        return QStringLiteral("The database engine does not recognize '%1' as a valid field name or expression.").arg(a);
    case ErrTableNotFound:
        return QStringLiteral("The database engine cannot find the input table or query '%1'. Make sure it exists "
                              "and that its name is spelled correctly.").arg(a);
    case ErrInvalidBookmark: return QStringLiteral("Not a valid bookmark.");
    case ErrFieldTooSmall:
        return QStringLiteral("The field is too small to accept the amount of data you attempted to add. "
                              "Try inserting or pasting less data.");
    case ErrFieldNotUpdatable: return QStringLiteral("Field cannot be updated.");
    case ErrRecordDeleted: return QStringLiteral("Record is deleted.");
    case ErrDuplicateField: return QStringLiteral("Cannot define field more than once.");
    case ErrDataChanged:
        return QStringLiteral("The database engine stopped the process because you and another user are attempting "
                              "to change the same data at the same time.");
    case ErrDatabaseExists: return QStringLiteral("Database already exists.");
    case ErrLocked: return QStringLiteral("Could not update; currently locked.");
    case ErrNotSupported: return QStringLiteral("Operation is not supported for this type of object.");
    case ErrItemNotFound: return QStringLiteral("Item not found in this collection.");
    case ErrPrimaryKeyExists: return QStringLiteral("Primary key already exists.");
    case ErrIndexExists: return QStringLiteral("Index already exists.");
    case ErrRequired:
        return QStringLiteral("The field '%1' cannot contain a Null value because the Required property for this "
                              "field is set to True. Enter a value in this field.").arg(a);
    case ErrZeroLength: return QStringLiteral("Field '%1' cannot be a zero-length string.").arg(a);
    case ErrUnrecognizedFormat: return QStringLiteral("Unrecognized database format '%1'.").arg(a);
    case ErrObjectClosed: return QStringLiteral("Object invalid or no longer set.");
    case ErrConversion: return QStringLiteral("Data type conversion error.");
    case ErrCriteriaType: return QStringLiteral("Data type mismatch in criteria expression.");
    default: break;
    }
    // Numbers without a case, ErrGeneric among them, carry the caller's texts. describe(3000,
    // "disk I/O error", {}) gives "disk I/O error", and with `b` = "main" it gives "disk I/O error
    // main". With `a` empty, `b` is dropped and only the number is reported: describe(3999, {},
    // "x") gives the reserved-error text naming 3999.
    if (!a.isEmpty())
        return b.isEmpty() ? a : a + QLatin1Char(' ') + b;
    return QStringLiteral("Reserved error (%1); there is no message for this error.").arg(number);
}

} // namespace

// The description is fixed when the Error is built. Error keeps a UTF-8 copy of it, so what()
// returns a pointer that lives as long as the Error itself.
Error makeError(int number, const QString& a, const QString& b)
{
    return Error(number, describe(number, a, b));
}

// True for exactly five numbers: 3163, 3421, 3314, 3315 and 3058. Every other number gives false.
// That includes 3022, a duplicate in a unique index, and 3218, a file busy in another connection,
// even though a row's values also take part in a duplicate.
bool isContentError(int number)
{
    switch (number) {
    case ErrFieldTooSmall:
    case ErrConversion:
    case ErrRequired:
    case ErrZeroLength:
    case ErrNullInKey:
        return true;
    default:
        return false;
    }
}

} // namespace db
