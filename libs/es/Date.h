// The Date constructor and Date.prototype: time values held in each date's own "[[DateValue]]".
#pragma once

#include <string_view>

#include "twvm/Value.h"

namespace tw {

class VXObjectBase;

// Registers Date on the global object; runs once, after the well-known symbols exist.
void EsDateInit();

// A new date with the time value (clipped) and Date.prototype, for engine code.
VXObjectBase* DateCreate(double timeValue);
// The time value of a date text, as Date.parse reads it.
double DateParse(std::string_view text);

}  // namespace tw
