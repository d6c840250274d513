/*
 * Checks that plat::srand and plat::rand reproduce the runtime generator's sequence from seed 1
 * within 0..kRandMax, and that a new thread's generator starts from seed 1.
 */
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Random, FollowsTheRuntimeSequenceInItsRange) {
  plat::srand(1);
  // The first values of the usual runtime's generator from seed 1.
  EXPECT_EQ(41, plat::rand());
  EXPECT_EQ(18467, plat::rand());
  EXPECT_EQ(6334, plat::rand());
  int lo = plat::kRandMax, hi = 0;
  for (int i = 0; i < 200000; ++i) {
    int r = plat::rand();
    lo = std::min(lo, r);
    hi = std::max(hi, r);
  }
  EXPECT_EQ(0, lo);
  EXPECT_EQ(32767, hi);
}

TEST(Random, EachThreadStartsFromSeedOne) {
  plat::srand(99);
  plat::rand();
  int first = -1;
  // The new thread never calls srand, so it must draw seed one's first value.
  std::thread([&] { first = plat::rand(); }).join();
  EXPECT_EQ(41, first);
}

}  // namespace
