#pragma once
// The eight record checks of the editor's tabs. Each reads the texts of its
// tab's fields (what the operator sees, not the stored record), zero-fills
// some of them in place, runs its tests in order and stops at the first
// failure: one message box, the focus on the failing field where the test
// names one, result 0. A record that passes gives 1 and shows nothing.

#include <QString>

namespace config {

// The fields a check reads and rewrites, by control name.
class CheckFields
{
public:
    virtual ~CheckFields() = default;
    virtual QString text(const QString &control) const = 0;
    virtual void setText(const QString &control, const QString &text) = 0;
    // Puts the focus on a field; a field that cannot take it is skipped.
    virtual void setFocus(const QString &control) = 0;
};

int CheckSConfigRecord(CheckFields &f);
int CheckCardRecord(CheckFields &f);
int Vehicle_ErrorCheck(CheckFields &f);
int CheckDriverRecord(CheckFields &f);
int CheckDepartmentRecord(CheckFields &f);
int CheckVClassRecord(CheckFields &f);
int CheckFueltypeRecord(CheckFields &f);
int CheckFuelPosRecord(CheckFields &f);

// The check of tab 1..8; 1 for any other tab.
int CheckTabRecord(int tab, CheckFields &f);

} // namespace config
