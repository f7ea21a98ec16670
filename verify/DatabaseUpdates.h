#pragma once
// The updates verify makes to the databases of the program folder, run one
// after another by Main. They report through message boxes and the error
// flag; the window only shows the outcome.

#include <QString>

// Set by any step that met an error; selects the final status text.
inline bool ErrorsEncountered = false;

// The final status text for the flag's state.
QString FinalStatusText();

// Runs every update step in order, after clearing ErrorsEncountered.
void RunDatabaseUpdates();

// The legacy single database: makes each missing working database from its
// template so that zekadmin finds the current set of files.
void SplitLegacyDatabase();

// Makes sure siteconfig.mdb holds the table "Software Version" (one text
// field of the same name, no row), keeping a copy in siteconfig.bak first.
void CreateSoftwareVersionTable();
