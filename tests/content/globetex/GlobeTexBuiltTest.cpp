// The globe textures as shipped in Resources.dat: every base has its four
// maps, of the expected size with full mip chains that the scene loader's
// checks accept, and known places show land or water where they should
// (the Sahara land, the mid-Pacific water, also across the antimeridian).
#include <gtest/gtest.h>

#include <Ogre.h>

#include <map>

#include "Engine/SceneLoader/SceneLoader.h"
#include "content/globetex/GlobeImage.h"
#include "support/OgreFixtures.h"

namespace {

const char* const kMaps[] = {"_G", "_N", "_P", "_bump"};

class GlobeTexBuiltTest : public qmtest::OgreHeadlessTest {
 protected:
  void SetUp() override {
    qmtest::OgreHeadlessTest::SetUp();
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    // Only files are read: the group's scripts are not parsed.
    groups.addResourceLocation(std::string(QM_BIN_DIR) + "/Resources.dat", "Zip", "General");
  }

  // The decoded file, kept for the test's length.
  const Ogre::Image& Load(const std::string& name) {
    auto it = m_Images.find(name);
    if (it != m_Images.end()) return it->second;
    Ogre::DataStreamPtr stream = Ogre::ResourceGroupManager::getSingleton().openResource(name, "General");
    Ogre::Image& image = m_Images[name];
    image.load(stream, "dds");
    return image;
  }

  // The colour at a place of a base's map, 0..255.
  Ogre::ColourValue At(const globe::TextureBase& base, const char* map, double lat, double lon) {
    const Ogre::Image& image = Load(std::string(base.name) + map + ".dds");
    double u, v;
    EXPECT_TRUE(globetex::UvOf(base, lon, lat, u, v)) << base.name << " " << lat << "," << lon;
    const int x = std::min(static_cast<int>(u * image.getWidth()), static_cast<int>(image.getWidth()) - 1);
    const int y = std::min(static_cast<int>(v * image.getHeight()), static_cast<int>(image.getHeight()) - 1);
    return image.getColourAt(x, y, 0) * 255.0f;
  }

 private:
  std::map<std::string, Ogre::Image> m_Images;
};

TEST_F(GlobeTexBuiltTest, EveryBaseHasItsMapsWithFullMipChains) {
  std::map<std::string, size_t> bytesOfMap;
  for (const globe::TextureBase& base : globe::kTextureBases) {
    int w, h;
    globetex::BaseImageSize(base, w, h);
    for (const char* map : kMaps) {
      const std::string name = std::string(base.name) + map + ".dds";
      Ogre::DataStreamPtr stream = Ogre::ResourceGroupManager::getSingleton().openResource(name, "General");
      bytesOfMap[map] += stream->size();
      std::string reason;
      EXPECT_TRUE(CheckTextureData(stream, "DDS", 0, reason)) << name << ": " << reason;
      const Ogre::Image& image = Load(name);
      EXPECT_EQ(image.getWidth(), static_cast<uint32_t>(w)) << name;
      EXPECT_EQ(image.getHeight(), static_cast<uint32_t>(h)) << name;
      uint32_t levels = 1;
      for (int side = std::max(w, h); side > 1; side /= 2) ++levels;
      EXPECT_EQ(image.getNumMipmaps() + 1, levels) << name;
    }
  }
  // One map's set stays within the size the archive can carry for it.
  for (const auto& m : bytesOfMap) EXPECT_LT(m.second, 20u << 20) << m.first;
}

TEST_F(GlobeTexBuiltTest, PlacesShowLandAndWaterInEveryMap) {
  struct Place {
    const char* name;
    const char* base;
    double lat, lon;
    bool land;
  } places[] = {
      {"Sahara", "Africa", 23, 10, true},
      {"Sahara", "Eurasia", 23, 10, true},
      {"Sahara", "Ocean_Poles", 23, 10, true},
      {"Amazon", "S_Am_Euro_Islands", -3, -60, true},
      {"Australia", "Australia", -25, 135, true},
      {"Hawaii, past 180 E", "Australia", 19.6, -155.5, true},
      {"Chukotka, past 180 W", "North_America", 67, 173, true},
      {"Crimean steppe", "Crimea", 45.3, 34.0, true},
      {"Mid-Pacific", "Ocean_Poles", 0, -150, false},
      {"Mid-Pacific, past 180 E", "Australia", -10, -150, false},
      {"North Pacific", "North_America", 30, -140, false},
      {"Mid-Atlantic", "North_America", 30, -40, false},
      {"Indian Ocean", "Africa", -25, 55, false},
      {"Black Sea", "Crimea", 44.1, 33.5, false},
  };
  for (const Place& p : places) {
    const globe::TextureBase* base = globetex::FindBase(p.base);
    ASSERT_NE(base, nullptr) << p.base;
    const std::string where = std::string(p.name) + " in " + p.base;
    const Ogre::ColourValue g = At(*base, "_G", p.lat, p.lon);
    const Ogre::ColourValue n = At(*base, "_N", p.lat, p.lon);
    const Ogre::ColourValue pol = At(*base, "_P", p.lat, p.lon);
    const Ogre::ColourValue bump = At(*base, "_bump", p.lat, p.lon);
    if (p.land) {
      EXPECT_GT(g.r, g.b) << where << " day " << g;
      EXPECT_GT(g.r + g.g + g.b, 60) << where << " day " << g;
      EXPECT_GT(n.g, n.b) << where << " vegetation " << n;
      EXPECT_GT(pol.r, pol.b) << where << " political " << pol;
      EXPECT_EQ(bump.a, 255) << where << " bump " << bump;
      // The political colours are not those of the day map (whose tones
      // are lifted, so pale sand comes closer to the pale political fills).
      EXPECT_GT(std::abs(pol.r - g.r) + std::abs(pol.g - g.g) + std::abs(pol.b - g.b), 45)
          << where << " political " << pol << " day " << g;
    } else {
      EXPECT_GT(g.b, g.r) << where << " day " << g;
      EXPECT_LT(g.r + g.g + g.b, 120) << where << " day " << g;
      EXPECT_GT(n.b, n.r + 50) << where << " vegetation " << n;
      EXPECT_GT(pol.b, pol.r + 50) << where << " political " << pol;
      // The sea is left out of the normal map: its land mask.
      EXPECT_EQ(bump.a, 0) << where << " bump " << bump;
    }
  }
}

// A place beside a coast, in the map of a continent's base.
struct CoastPlace {
  const char* name;
  const char* base;
  double lat, lon;
  bool land;
};

// Runs the check on the place's own base and on the whole world's.
template <typename Check>
void InItsMapAndTheWorlds(const CoastPlace& p, Check&& check) {
  for (const char* baseName : {p.base, "Ocean_Poles"}) {
    const globe::TextureBase* base = globetex::FindBase(baseName);
    ASSERT_NE(base, nullptr) << baseName;
    check(*base);
  }
}

// The day map lies on the globe where the land is: on both sides of coasts
// whose day map once lay more than half a degree off (the places a few
// tenths of a degree from the coast of the land shapes), in the continent's
// map and in the whole world's.
TEST_F(GlobeTexBuiltTest, CoastsOfTheDayMapLieOnTheLandShapes) {
  const CoastPlace places[] = {
      {"New Guinea, behind the north coast at 140 E", "Australia", -2.6, 140.02, true},
      {"off New Guinea's north coast at 140 E", "Australia", -2.15, 140.02, false},
      {"New Guinea, behind the north coast at 143 E", "Australia", -3.6, 143.0, true},
      {"off New Britain's south coast", "Australia", -6.4, 151.0, false},
      {"south of Cape Agulhas", "Africa", -35.1, 20.0, false},
      {"behind Cape Agulhas", "Africa", -34.6, 20.0, true},
      {"Sri Lanka, behind its south coast", "Eurasia", 6.3, 80.59, true},
  };
  for (const CoastPlace& p : places) {
    InItsMapAndTheWorlds(p, [&](const globe::TextureBase& base) {
      const Ogre::ColourValue g = At(base, "_G", p.lat, p.lon);
      if (p.land)
        EXPECT_GT(g.r, g.b) << p.name << " in " << base.name << ": " << g;
      else
        EXPECT_GT(g.b, g.r + 10) << p.name << " in " << base.name << ": " << g;
    });
  }
}

// The land mask in the relief maps' alpha follows the coast, not the
// globe's cells: on both sides of a coast, a few hundredths of a degree from
// it and inside one cell of 0.6 degrees, it tells land from sea, in the
// continent's map and in the whole world's.
TEST_F(GlobeTexBuiltTest, TheReliefMapsLandMaskFollowsTheCoast) {
  const CoastPlace places[] = {
      // The north coast of New Guinea at 143 E runs at 3.35 S, in the cell
      // of 3.0 .. 3.6 S.
      {"off the coast at 143 E", "Australia", -3.2, 143.0, false},
      {"behind the coast at 143 E", "Australia", -3.5, 143.0, true},
      // New Britain's south coast at 151 E runs at 6.05 S (cell 6.0 .. 6.6).
      {"behind New Britain's south coast", "Australia", -5.9, 151.0, true},
      {"off New Britain's south coast", "Australia", -6.25, 151.0, false},
      // Cape Agulhas, 34.8 S (cell 34.2 .. 34.8).
      {"behind Cape Agulhas", "Africa", -34.6, 20.0, true},
      // Lake Victoria is no land.
      {"Lake Victoria", "Africa", -1.0, 33.0, false},
  };
  for (const CoastPlace& p : places) {
    InItsMapAndTheWorlds(p, [&](const globe::TextureBase& base) {
      EXPECT_EQ(At(base, "_bump", p.lat, p.lon).a, p.land ? 255 : 0) << p.name << " in " << base.name;
    });
  }
}

// The land share that keeps the water's waves and highlights off the land
// the ocean's texture shows: all land over southern New Guinea, none at
// sea nearby, and a share in between across a coast.
TEST_F(GlobeTexBuiltTest, TheOceansLandShareHasTheLand) {
  constexpr globe::TextureBase kWorld{"World", -180.0, 180.0, -90.0, 90.0};
  const Ogre::Image& image = Load("OceanLandShare.dds");
  EXPECT_EQ(image.getWidth(), 2 * image.getHeight());
  auto share = [&](double lat, double lon) {
    double u, v;
    EXPECT_TRUE(globetex::UvOf(kWorld, lon, lat, u, v));
    const int x = std::min(static_cast<int>(u * image.getWidth()), static_cast<int>(image.getWidth()) - 1);
    const int y = std::min(static_cast<int>(v * image.getHeight()), static_cast<int>(image.getHeight()) - 1);
    return image.getColourAt(x, y, 0).r;
  };
  struct Place {
    const char* name;
    double lat, lon;
    float least, most;
  } places[] = {
      {"southern New Guinea", -8.0, 141.0, 1.0f, 1.0f},
      {"the Fly's lowlands", -7.5, 142.5, 1.0f, 1.0f},
      {"the Arafura Sea", -10.0, 138.0, 0.0f, 0.0f},
      {"the Gulf of Papua", -8.5, 145.0, 0.0f, 0.0f},
      {"the Bismarck Sea", -3.0, 147.0, 0.0f, 0.0f},
      {"Lake Victoria", -1.0, 33.0, 0.0f, 0.0f},
  };
  for (const Place& p : places) {
    EXPECT_GE(share(p.lat, p.lon), p.least) << p.name;
    EXPECT_LE(share(p.lat, p.lon), p.most) << p.name;
  }
  // Across the north coast of New Guinea at 143 E (3.35 S) the share falls
  // from all to none over a texel or two.
  EXPECT_FLOAT_EQ(share(-3.6, 143.0), 1.0f);
  EXPECT_FLOAT_EQ(share(-3.1, 143.0), 0.0f);
}

TEST_F(GlobeTexBuiltTest, MountainsBendTheNormals) {
  const globe::TextureBase* eurasia = globetex::FindBase("Eurasia");
  ASSERT_NE(eurasia, nullptr);
  // Around Mount Everest the normals lean far from straight up.
  float most = 0;
  for (double lat = 27.5; lat <= 28.5; lat += 0.1)
    for (double lon = 86.4; lon <= 87.4; lon += 0.1) {
      const Ogre::ColourValue n = At(*eurasia, "_bump", lat, lon);
      most = std::max(most, std::abs(n.r - 128) + std::abs(n.g - 128));
    }
  EXPECT_GT(most, 60);
}

}  // namespace
