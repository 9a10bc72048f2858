// The Date constructor and Date.prototype: time values held in each date's own "[[DateValue]]".
#pragma once

namespace tw {

// Registers Date on the global object; runs once, after the well-known symbols exist.
void EsDateInit();

}  // namespace tw
