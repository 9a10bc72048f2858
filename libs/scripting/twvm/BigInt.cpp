#include "twvm/BigInt.h"

#include <fmt/format.h>

#include <iterator>

namespace tw {

std::string BigIntToDecimalText(const BigIntValue& value) {
    // Skip zero limbs at the top, so a record that was never trimmed prints no leading zeros.
    size_t top = value.limbs.size();
    while (top > 0 && value.limbs[top - 1] == 0) top--;
    if (top == 0) return "0";

    std::string text = value.sign == 0 ? "-" : "";
    fmt::format_to(std::back_inserter(text), "{}", value.limbs[top - 1]);
    // Every limb below the top one stands for exactly nine digits.
    for (size_t i = top - 1; i-- > 0;) fmt::format_to(std::back_inserter(text), "{:09}", value.limbs[i]);
    return text;
}

}  // namespace tw
