#pragma once
// The numbers of the configuration editor's fields: how a text is read as a
// number, and the zero-fill that turns the text of a numeric field into a
// complete, zero-padded number. Shared by the editor's checks, its leaving
// rules and the find and add dialog.

#include <QString>

// The number spelled by the text's leading characters, blanks skipped
// wherever they stand (vb::Val). A number too large for a double reads as
// +infinity, so it counts as above every limit instead of failing.
double TextValue(const QString &text);

// Zero-fill. A text holding punctuation (codes 33-47, 58-64) keeps its
// characters with every "_" and blank turned into "0" ("1_.5__" -> "10.500");
// any other text becomes its value right-aligned and padded with "0" to its
// own length ("1_2_" -> "0012", "" -> "0"). A value too large for a double
// leaves the text as it stands. The caller's variable is rewritten to the
// result, which is also returned.
QString NormalizeNumericText(QString &text);
