/*
 * Per-thread linear congruential generator returning bits 16 to 30 of each new 32-bit state.
 */
#include "platform/Random.h"

namespace {
thread_local unsigned long g_seed = 1;
}

namespace plat {

int rand() {
  g_seed = (g_seed * 214013ul + 2531011ul) & 0xFFFFFFFFul;
  return static_cast<int>((g_seed >> 16) & 0x7FFF);
}

void srand(unsigned seed) { g_seed = seed; }

}  // namespace plat
