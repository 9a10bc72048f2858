// BigInt values: arbitrary-precision integers in base 10^9 limbs.
#pragma once

#include <string>

#include "twvm/Leaves.h"

namespace tw {

// Base-10 text: a '-' for negative values, no leading zeros, "0" for zero.
std::string BigIntToDecimalText(const BigIntValue& value);

}  // namespace tw
