#pragma once
// Program-wide variables of the configuration editor, shared with the find
// and add dialog, the grid window, the saves and the configuration transfer.

#include <cstdint>

// The tab whose table is loaded (0 Table Relationships, 1 General Config ...
// 8 Fueling Positions); 100 while the grid shows the Update list.
inline int16_t CurrentTable = 0;
// True only while an explicit store of a configuration record runs: the
// editor's data sources then check the record instead of refusing the store.
inline bool CheckedSave = false;
// CheckedSave for the span of one explicit store, cleared on every way out.
struct CheckedSaveScope {
    CheckedSaveScope() { CheckedSave = true; }
    ~CheckedSaveScope() { CheckedSave = false; }
    CheckedSaveScope(const CheckedSaveScope &) = delete;
    CheckedSaveScope &operator=(const CheckedSaveScope &) = delete;
};
// 0 find, 1 add: what the find and add dialog does when it opens.
inline int16_t FindCfgMode = 0;
// While set, showing another Vehicle Class record neither sets the prompt
// boxes nor repairs its Maintenance Warning.
inline bool VClassRepositionSuppressed = false;

// Back to the start values (tests).
inline void ResetConfigState()
{
    CurrentTable = 0;
    CheckedSave = false;
    FindCfgMode = 0;
    VClassRepositionSuppressed = false;
}
