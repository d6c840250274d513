// The C library's random generator with the range the program's formulas are
// written for: 0 to 32767 (several divide by 32767). State is per thread and
// starts from seed 1, as with the usual runtime.
#pragma once

namespace plat {

constexpr int kRandMax = 32767;

int rand();
void srand(unsigned seed);

}  // namespace plat
