#pragma once
// The link's use of the shared progress window frmProgress.

#include <QString>

namespace linkprogress {

void show();
void hide();
void setLabel(const QString &text);
// Appends the text to the label as it stands.
void append(const QString &text);
void setValue(int value);
void setMaximum(int maximum);

} // namespace linkprogress
