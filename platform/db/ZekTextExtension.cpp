// A loadable extension for the sqlite3 command-line program: registers the
// collation the programs' files are made with, so that sqlite3 can check and
// search a copy of them. Without it every statement that compares their text
// (an integrity check, a count over an index, a lookup by key) stops with
// "no such collation sequence: ZEKTEXT".
//
//   sqlite3 -cmd '.load ~/zekadmin/zektext' copy.mdb 'PRAGMA integrity_check'

#include "platform/db/TextCollation.h"

#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

// The entry point sqlite3 derives from the file name "zektext".
extern "C" __attribute__((visibility("default"))) int sqlite3_zektext_init(sqlite3* db, char**,
                                                                          const sqlite3_api_routines* api)
{
    SQLITE_EXTENSION_INIT2(api);
    return sqlite3_create_collation(db, db::detail::kCollation, SQLITE_UTF8, nullptr, db::detail::collateUtf8);
}
