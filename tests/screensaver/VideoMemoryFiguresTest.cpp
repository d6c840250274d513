// Video memory figures from the GL driver, in bytes as the settings use them.
#include "platform/GraphicsAdapter.h"

#include <gtest/gtest.h>

namespace {

TEST(VideoMemoryFigures, MegabytesBecomeBytesAndSaturate) {
  struct {
    uint64_t megabytes;
    uint32_t bytes;
  } cases[] = {{0, 0},
               {400, 400u << 20},
               {4095, 4095u << 20},
               {4096, 0xFFFFFFFFu},  // 4 GiB does not fit: no wrap to 0
               {8192 + 512, 0xFFFFFFFFu},
               {uint64_t{1} << 50, 0xFFFFFFFFu}};
  for (const auto& c : cases) EXPECT_EQ(plat::SaturatedBytes(c.megabytes), c.bytes) << c.megabytes;
}

}  // namespace
