// The night-lights map as shipped in Resources.dat: both names carry the
// same whole-globe map with a full mip chain that the scene loader's checks
// accept, big cities shine and the open ocean is dark.
#include <gtest/gtest.h>

#include <Ogre.h>

#include <algorithm>
#include <cmath>

#include "Engine/SceneLoader/SceneLoader.h"
#include "support/OgreFixtures.h"

namespace {

class NightLightsBuiltTest : public qmtest::OgreHeadlessTest {
 protected:
  void SetUp() override {
    qmtest::OgreHeadlessTest::SetUp();
    // Only files are read: the group's scripts are not parsed.
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(std::string(QM_BIN_DIR) + "/Resources.dat",
                                                                   "Zip", "General");
    Ogre::DataStreamPtr stream = Open("Continents_GL.dds");
    m_Map.load(stream, "dds");
  }

  static Ogre::DataStreamPtr Open(const std::string& name) {
    return Ogre::ResourceGroupManager::getSingleton().openResource(name, "General");
  }

  // The brightest texel (sum of the channels, 0..765) within about a
  // degree of a place.
  float BrightestNear(double lat, double lon) const {
    const int w = static_cast<int>(m_Map.getWidth()), h = static_cast<int>(m_Map.getHeight());
    const int cx = static_cast<int>(std::floor((lon + 180.0) / 360.0 * w));
    const int cy = static_cast<int>(std::floor((90.0 - lat) / 180.0 * h));
    const int r = std::max(1, w / 360);
    float best = 0;
    for (int y = std::max(0, cy - r); y <= std::min(h - 1, cy + r); ++y)
      for (int x = cx - r; x <= cx + r; ++x) {
        const Ogre::ColourValue c = m_Map.getColourAt((x + w) % w, y, 0) * 255.0f;
        best = std::max(best, c.r + c.g + c.b);
      }
    return best;
  }

  Ogre::Image m_Map;
};

TEST_F(NightLightsBuiltTest, BothNamesHoldOneWholeGlobeMapWithAFullMipChain) {
  EXPECT_EQ(m_Map.getWidth(), 2 * m_Map.getHeight());
  EXPECT_GE(m_Map.getWidth(), 1024u);
  uint32_t levels = 1;
  for (uint32_t side = m_Map.getWidth(); side > 1; side /= 2) ++levels;
  EXPECT_EQ(m_Map.getNumMipmaps() + 1, levels);
  for (const char* name : {"Continents_GL.dds", "Continents_NL.dds"}) {
    std::string reason;
    EXPECT_TRUE(CheckTextureData(Open(name), "DDS", 0, reason)) << name << ": " << reason;
  }
  EXPECT_EQ(Open("Continents_GL.dds")->getAsString(), Open("Continents_NL.dds")->getAsString());
}

TEST_F(NightLightsBuiltTest, CitiesShineAndTheOpenOceanIsDark) {
  const struct {
    const char* name;
    double lat, lon;
    bool lit;
  } places[] = {
      {"Paris", 48.86, 2.35, true},          {"Tokyo", 35.68, 139.69, true},
      {"New York", 40.71, -74.01, true},     {"Sao Paulo", -23.55, -46.63, true},
      {"mid-Pacific", 0.0, -150.0, false},   {"mid-Atlantic", 30.0, -40.0, false},
      {"Indian Ocean", -30.0, 80.0, false},  {"South Pacific", -45.0, -120.0, false},
  };
  for (const auto& p : places) {
    SCOPED_TRACE(p.name);
    const float brightest = BrightestNear(p.lat, p.lon);
    if (p.lit)
      EXPECT_GT(brightest, 300.0f);
    else
      EXPECT_LT(brightest, 30.0f);
  }
}

}  // namespace
