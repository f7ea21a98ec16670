#pragma once
// The one exception type of the database layer. It carries the engine's error
// number and description the way the rest of the program reports them
// ("<description>" and "<number>" in message boxes and logs).

#include <QByteArray>
#include <QString>
#include <exception>

namespace db {

// Error numbers raised by the layer (the numbers the program has always seen).
enum ErrorNumber : int {
    ErrGeneric = 3000,             // an engine failure without a number of its own
    ErrInvalidArgument = 3001,
    ErrTableExists = 3010,
    ErrIndexNotFound = 3015,       // Seek with an index name the table does not have
    ErrNoCurrentIndex = 3019,      // Seek without an index set
    ErrUpdateWithoutEdit = 3020,   // Update/CancelUpdate/setValue without AddNew or Edit
    ErrNoCurrentRecord = 3021,
    ErrDuplicateKey = 3022,
    ErrFileNotFound = 3024,
    ErrReadOnly = 3027,
    ErrNoTransaction = 3034,       // CommitTrans/Rollback without BeginTrans
    ErrInvalidPath = 3044,         // create() in a folder that does not exist
    ErrDamaged = 3049,
    ErrNullInKey = 3058,           // a primary key field left empty
    ErrBadFieldInCriteria = 3070,
    ErrTableNotFound = 3078,
    ErrInvalidBookmark = 3159,
    ErrFieldTooSmall = 3163,
    ErrFieldNotUpdatable = 3164,   // writing a Counter
    ErrUnknownInsertField = 3127,  // appendRows: a source field the target lacks
    ErrRecordDeleted = 3167,
    ErrDuplicateField = 3191,
    ErrDataChanged = 3197,         // Update: the row was changed by another since Edit
    ErrDatabaseExists = 3204,
    ErrLocked = 3218,              // the file is busy in another connection
    ErrNotSupported = 3251,
    ErrItemNotFound = 3265,
    ErrNoFieldDefined = 3264,
    ErrPrimaryKeyExists = 3283,
    ErrIndexExists = 3284,
    ErrRequired = 3314,
    ErrZeroLength = 3315,
    ErrUnrecognizedFormat = 3343,
    ErrObjectClosed = 3420,
    ErrConversion = 3421,
    ErrCriteriaType = 3464,
};

class Error : public std::exception {
public:
    Error(int number, QString description)
        : m_number(number), m_description(std::move(description)), m_what(m_description.toUtf8()) {}

    int number() const noexcept { return m_number; }
    const QString& description() const noexcept { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    int m_number = 0;
    QString m_description;
    QByteArray m_what;
};

// Builds the error with its standard description; `a` and `b` fill the
// description's placeholders (a table, field or file name) where it has them.
Error makeError(int number, const QString& a = {}, const QString& b = {});

// Whether an error says that a row's own values were refused (a field too
// long, a value that does not convert, a required or key field empty), rather
// than that the file cannot be written just now.
bool isContentError(int number);

} // namespace db
