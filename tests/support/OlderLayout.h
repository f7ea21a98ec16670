#pragma once
// A database file as a version that did not number rows wrote it: every table
// without the row number, so that the rowid of a deleted last row goes to the
// next row added. Fields, catalogue, indexes, rows and rowids stay.

#include <QString>

namespace testsupport {

void withoutRowNumbers(const QString &path);

} // namespace testsupport
