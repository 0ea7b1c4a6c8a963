#pragma once

#include "console/LineStore.h"

// Flags of a console line in the store (TLineStore::TFlags).
namespace ConsoleLine {
// A log or syslog line that arrived while the console was locked; displayed once it is unlocked.
constexpr TLineStore::TFlags Held = 1;
// Displayed in the filtered form "<origin>(filtered): <text>" instead of "<origin>: <text>".
constexpr TLineStore::TFlags Filtered = 2;
// Format and Hidden are known for the form the Filtered flag names.
constexpr TLineStore::TFlags FormatKnown = 4;
// A highlight rule hides the line in that form.
constexpr TLineStore::TFlags Hidden = 8;
// Displayed as its text alone, without origin, whatever the lock and the filter say (the console's markers).
constexpr TLineStore::TFlags Raw = 16;
// A line of the user's own (the echo of a command sent), drawn in the muted colour; shown like a Raw line.
constexpr TLineStore::TFlags Muted = 32;
} // namespace ConsoleLine
