/*
 * Opens an existing database file over a plain read-write connection and runs SQL on it.
 */
#include "tests/support/PlantedCode.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace testsupport {

void plantSql(const QString &path, const QString &sql)
{
    sqlite3 *raw = nullptr;
    // Without the create flag, a missing file fails here, and ASSERT_EQ then leaves the function.
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK)
        << path.toStdString();
    char *error = nullptr;
    const int rc = sqlite3_exec(raw, sql.toUtf8().constData(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "") << " in " << sql.toStdString();
    sqlite3_free(error);
    sqlite3_close(raw);
}

} // namespace testsupport
