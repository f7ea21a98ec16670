#pragma once
// Variables of report printing that live for the whole run of the program.

#include <cstdint>

namespace reports {

// The orientation the next printer selection uses: 1 portrait, 2 landscape.
// The printer chooser sets it each time it shows.
inline int16_t PrintOrientation = 2;
// Set when an engine call reports that the operator cancelled (545).
inline bool PrintCancelled = false;

} // namespace reports
