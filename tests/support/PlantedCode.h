#pragma once
// What another program (the sqlite3 shell, a tool of a colleague) can store in
// a database file of ours: triggers and views, or any SQL, run over a
// connection of its own with none of the program's settings.

#include <QString>

namespace testsupport {

// Runs `sql` (one or more statements) on the file; fails the test when the
// file refuses it.
void plantSql(const QString &path, const QString &sql);

} // namespace testsupport
