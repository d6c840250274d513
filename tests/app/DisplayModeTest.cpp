// A stored display mode counts only when the monitor offers it and the render
// system can draw a surface of its size.
#include <gtest/gtest.h>

#include "app/DisplayMode.h"

#include <climits>

namespace {

TEST(DisplayMode, AModeMustBeOfferedAndFitTheRenderSystem) {
  const std::vector<std::pair<int, int>> modes = {{1920, 1080}, {1024, 768}, {20000, 600}};
  struct Case {
    int width, height;
    int maxWidth, maxHeight;
    const char* problem;  // a part of the reason; null when the mode is fine
  } cases[] = {
      {1024, 768, 16384, 16384, nullptr},
      {1920, 1080, 0, 0, nullptr},  // the render system's limit unknown
      {INT_MAX, INT_MAX, 16384, 16384, "does not offer"},
      {800, 600, 16384, 16384, "does not offer"},
      {768, 1024, 16384, 16384, "does not offer"},
      {0, 0, 16384, 16384, "does not offer"},
      {-1024, -768, 16384, 16384, "does not offer"},
      {20000, 600, 16384, 16384, "largest surface 16384x16384"},
      {1920, 1080, 4096, 1024, "largest surface 4096x1024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    std::string problem = DisplayModeProblem(c.width, c.height, modes, c.maxWidth, c.maxHeight);
    if (!c.problem) {
      EXPECT_EQ("", problem);
    } else {
      EXPECT_NE(std::string::npos, problem.find(c.problem)) << problem;
    }
  }
}

}  // namespace
