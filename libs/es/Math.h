// The Math namespace object: its constants and functions, all in double precision.
#pragma once

namespace tw {

// Number exponentiation with the language's special cases (a NaN or zero exponent, infinities,
// signed zeros, negative bases) decided before the maths library's pow is asked.
double MathPow(double base, double exponent);
// Rounds to the nearest integer with ties towards +Infinity (2.5 gives 3, -2.5 gives -2).
double MathRound(double x);

// Defines "Math" on the global object; the registration master calls it once.
void EsMathInit();

}  // namespace tw
