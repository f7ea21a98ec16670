#pragma once
// The layer's reading of SQL text: its tokens, and a statement put so that
// no table's row number takes part in it unseen. Not part of the public API.
//
// The row number of a table (kRowNumber) is a column SQLite sees like any
// other. A statement takes it in without naming it through a "*", a NATURAL
// join or an INSERT without a column list, where it would change what the
// statement means: DISTINCT and UNION would find no two rows alike, a
// NATURAL join would join on it, a position in ORDER BY would count it, an
// INSERT would count one value short.

#include <QByteArray>
#include <QString>
#include <optional>
#include <sqlite3.h>
#include <vector>

namespace db::detail {

struct SqlToken {
    enum Kind { Word, Name, Text, Open, Close, Comma, Dot, Star, Other };
    Kind kind = Other;
    int begin = 0;  // in the text, in characters
    int end = 0;
    QString word;   // Word: in capitals
    QString name;   // Word and Name (a quoted name): the name it gives; Text: the text
    int match = -1; // Open: the index of its Close
};

// The tokens of the text, comments left out (a number is Other); nullopt
// when a quote, a comment or a parenthesis is not closed.
std::optional<std::vector<SqlToken>> sqlTokens(const QString& sql);

// The statement as SQLite is to prepare it, so that a row number takes part
// only where the statement names it: a "*" or "t.*" over a table with a row
// number stands for its other columns, a NATURAL join becomes a join USING
// the columns both sides have but their row numbers, and an INSERT into such
// a table without a column list names its other columns. Helper statements
// are only prepared on db, never run, but for reading a table's columns.
// Text it cannot take apart, or that needs no change, comes back as it is
// (SQLite then judges it as before).
QByteArray withoutRowNumbers(sqlite3* db, const QByteArray& sql);

} // namespace db::detail
