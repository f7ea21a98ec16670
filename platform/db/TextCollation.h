#pragma once
// The order and equality of text in the programs' database files: without
// regard to case, Unicode-aware. Every connection of the database layer
// registers it under kCollation, and the text columns and indexes of every
// file name it, so that anything that compares their text (sqlite3 too, with
// the zektext extension loaded) needs this very function.

namespace db::detail {

constexpr const char* kCollation = "ZEKTEXT";

// Compares two UTF-8 texts as the collation does: <0, 0 or >0.
int compareUtf8(int n1, const void* p1, int n2, const void* p2);
// The same in the form the engine calls a collation by, to register it.
int collateUtf8(void*, int n1, const void* p1, int n2, const void* p2);

} // namespace db::detail
