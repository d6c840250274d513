// The generated globe "earth_low.SSS", loaded from Resources.dat by the
// scene loader: every named piece is there on its own node, the relief
// stays between sea level and the cover sphere, faces look outward, the
// texture coordinates stay inside their boxes, and the continents lie where
// they belong.
#include <gtest/gtest.h>

#include <Ogre.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "Engine/Scene/ScenePack.pb.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "content/globe/GlobeBases.h"
#include "support/OgreFixtures.h"

namespace {

constexpr double kEarthRadius = 18531.689;
constexpr double kCover = 18600.0;

struct MeshCopy {
  std::vector<Ogre::Vector3> positions;
  std::vector<Ogre::Vector2> uvs;
  std::vector<uint32_t> indices;
};

// Positions, first texture set and indices of every sub-mesh, in world
// space (the nodes sit at the origin, which the test checks).
MeshCopy Copy(Ogre::Entity* entity) {
  MeshCopy copy;
  const Ogre::MeshPtr& mesh = entity->getMesh();
  for (unsigned s = 0; s < mesh->getNumSubMeshes(); ++s) {
    Ogre::SubMesh* sub = mesh->getSubMesh(s);
    Ogre::VertexData* vd = sub->useSharedVertices ? mesh->sharedVertexData : sub->vertexData;
    const uint32_t base = static_cast<uint32_t>(copy.positions.size());
    const Ogre::VertexElement* pos = vd->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
    const Ogre::VertexElement* uv = vd->vertexDeclaration->findElementBySemantic(Ogre::VES_TEXTURE_COORDINATES);
    std::map<unsigned short, std::vector<unsigned char>> buffers;
    for (const Ogre::VertexElement* e : {pos, uv}) {
      if (!e || buffers.count(e->getSource())) continue;
      Ogre::HardwareVertexBufferSharedPtr vb = vd->vertexBufferBinding->getBuffer(e->getSource());
      auto& bytes = buffers[e->getSource()];
      bytes.resize(vb->getSizeInBytes());
      vb->readData(0, bytes.size(), bytes.data());
    }
    for (size_t v = 0; v < vd->vertexCount; ++v) {
      auto read = [&](const Ogre::VertexElement* e, float* out, int n) {
        Ogre::HardwareVertexBufferSharedPtr vb = vd->vertexBufferBinding->getBuffer(e->getSource());
        const unsigned char* p = buffers[e->getSource()].data() + (vd->vertexStart + v) * vb->getVertexSize() +
                                 e->getOffset();
        std::memcpy(out, p, sizeof(float) * n);
      };
      float p[3];
      read(pos, p, 3);
      copy.positions.emplace_back(p[0], p[1], p[2]);
      if (uv) {
        float t[2];
        read(uv, t, 2);
        copy.uvs.emplace_back(t[0], t[1]);
      }
    }
    Ogre::IndexData* id = sub->indexData;
    if (!id || id->indexCount == 0) continue;
    Ogre::HardwareIndexBufferSharedPtr ib = id->indexBuffer;
    std::vector<unsigned char> bytes(ib->getSizeInBytes());
    ib->readData(0, bytes.size(), bytes.data());
    for (size_t i = 0; i < id->indexCount; ++i) {
      uint32_t index;
      if (ib->getType() == Ogre::HardwareIndexBuffer::IT_32BIT) {
        std::memcpy(&index, &bytes[(id->indexStart + i) * 4], 4);
      } else {
        uint16_t s16;
        std::memcpy(&s16, &bytes[(id->indexStart + i) * 2], 2);
        index = s16;
      }
      copy.indices.push_back(base + index);
    }
  }
  return copy;
}

double Latitude(const Ogre::Vector3& p) { return Ogre::Radian(std::asin(p.z / p.length())).valueDegrees(); }
double Longitude(const Ogre::Vector3& p) { return Ogre::Radian(std::atan2(p.x, -p.y)).valueDegrees(); }

class EarthSceneTest : public qmtest::OgreGLTest {
 protected:
  void SetUp() override {
    qmtest::OgreGLTest::SetUp();
    if (HasFailure() || IsSkipped()) return;
    ogre().root()->loadPlugin(std::string(QM_OGRE_PLUGIN_DIR) + "/Codec_STBI");
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.addResourceLocation(std::string(QM_BIN_DIR) + "/Resources.dat", "Zip", "General");
    groups.initialiseResourceGroup("General");
  }
};

const char* const kContinents[] = {
    "Continent_Africa",         "Continent_Europa",        "Continent_Asia",
    "Continent_North America",  "Continent_South America", "Continent_Australia01",
    "Continent_Oceania",        "Continent_Antarctica",    "Continent_Arctic",
    "Continent_Crimea",         "Continent_Crimea grey",
};
const char* const kOthers[] = {"Ocean01", "Arctic_star01", "Antarctic_star01", "Pole_North", "Pole_South"};

TEST_F(EarthSceneTest, HoldsEveryPieceOnItsOwnNodeWithinTheReliefShell) {
  Ogre::SceneManager* sm = ogre().sceneManager();
  CSceneLoader loader;
  loader.Load("earth_low.SSS", sm);

  std::vector<std::string> names(std::begin(kContinents), std::end(kContinents));
  names.insert(names.end(), std::begin(kOthers), std::end(kOthers));
  size_t triangles = 0;
  for (const std::string& name : names) {
    ASSERT_TRUE(sm->hasEntity(name)) << name;
    Ogre::Entity* entity = sm->getEntity(name);
    Ogre::SceneNode* node = entity->getParentSceneNode();
    ASSERT_NE(node, nullptr) << name;
    EXPECT_EQ(node->getName(), name);
    EXPECT_EQ(node->getParent(), sm->getRootSceneNode()) << name;
    EXPECT_TRUE(node->_getDerivedPosition().positionEquals(Ogre::Vector3::ZERO)) << name;

    const MeshCopy mesh = Copy(entity);
    ASSERT_FALSE(mesh.indices.empty()) << name;
    triangles += mesh.indices.size() / 3;
    double lowest = 1e9, highest = 0;
    for (const Ogre::Vector3& p : mesh.positions) {
      lowest = std::min(lowest, static_cast<double>(p.length()));
      highest = std::max(highest, static_cast<double>(p.length()));
    }
    EXPECT_GE(lowest, kEarthRadius - 1) << name;
    EXPECT_LT(highest, kCover) << name;
    if (name.rfind("Continent_", 0) == 0) {
      EXPECT_GE(lowest, kEarthRadius + 1) << name << " lies above the ocean";
    }

    // Front faces are clockwise seen from outside (anticlockwise ones are
    // culled): each face's right-hand normal points toward the centre.
    size_t inward = 0, faces = 0;
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
      const Ogre::Vector3& a = mesh.positions[mesh.indices[i]];
      const Ogre::Vector3& b = mesh.positions[mesh.indices[i + 1]];
      const Ogre::Vector3& c = mesh.positions[mesh.indices[i + 2]];
      const Ogre::Vector3 n = (b - a).crossProduct(c - a);
      if (n.squaredLength() == 0) continue;
      ++faces;
      inward += n.dotProduct(a + b + c) < 0;
    }
    EXPECT_EQ(inward, faces) << name << ": faces facing inward";
  }
  // llvmpipe pays per triangle: the whole globe stays light.
  EXPECT_LT(triangles, 150000u);

  // The two Crimea nodes carry the same shape.
  EXPECT_EQ(Copy(sm->getEntity("Continent_Crimea")).positions, Copy(sm->getEntity("Continent_Crimea grey")).positions);
}

TEST_F(EarthSceneTest, ContinentsLieWhereTheyBelongAndMapInsideTheirTextures) {
  Ogre::SceneManager* sm = ogre().sceneManager();
  CSceneLoader loader;
  loader.Load("earth_low.SSS", sm);

  struct Expect {
    const char* entity;
    double lat, lon, tolerance;  // direction of the mean vertex
  } expects[] = {
      {"Continent_Africa", 2, 20, 6},         {"Continent_South America", -18, -60, 8},
      {"Continent_Australia01", -25, 134, 6}, {"Continent_Crimea", 45.3, 34.4, 1.5},
      {"Continent_Europa", 52, 20, 15},       {"Continent_North America", 45, -95, 20},
  };
  for (const Expect& e : expects) {
    const MeshCopy mesh = Copy(sm->getEntity(e.entity));
    Ogre::Vector3 sum = Ogre::Vector3::ZERO;
    for (const Ogre::Vector3& p : mesh.positions) sum += p.normalisedCopy();
    EXPECT_NEAR(Latitude(sum), e.lat, e.tolerance) << e.entity;
    EXPECT_NEAR(Longitude(sum), e.lon, e.tolerance) << e.entity;
  }
  // The south pole lies under Antarctica, and no land is at the north pole.
  {
    const MeshCopy mesh = Copy(sm->getEntity("Continent_Antarctica"));
    EXPECT_TRUE(std::any_of(mesh.positions.begin(), mesh.positions.end(),
                            [](const Ogre::Vector3& p) { return Latitude(p) < -89.9; }));
  }
  for (const char* name : kContinents) {
    const MeshCopy mesh = Copy(sm->getEntity(name));
    EXPECT_TRUE(std::none_of(mesh.positions.begin(), mesh.positions.end(),
                             [](const Ogre::Vector3& p) { return Latitude(p) > 89.9; }))
        << name;
  }

  // Every continent's texture coordinates stay inside its texture's box:
  // pieces that reach over the antimeridian (Chukotka in Asia, the Aleutians
  // in North America, Fiji in Oceania) keep their longitudes continuous, so
  // no triangle spans more than a few degrees of its texture.
  const std::map<std::string, std::string> baseOf = {
      {"Continent_Africa", "Africa"},          {"Continent_Europa", "Eurasia"},
      {"Continent_Asia", "Eurasia"},           {"Continent_North America", "North_America"},
      {"Continent_South America", "S_Am_Euro_Islands"}, {"Continent_Australia01", "Australia"},
      {"Continent_Oceania", "Australia"},      {"Continent_Antarctica", "Ocean_Poles"},
      {"Continent_Arctic", "Ocean_Poles"},     {"Continent_Crimea", "Crimea"},
      {"Continent_Crimea grey", "Crimea"},
  };
  for (const char* name : kContinents) {
    const globe::TextureBase* base = nullptr;
    for (const globe::TextureBase& b : globe::kTextureBases)
      if (baseOf.at(name) == b.name) base = &b;
    ASSERT_NE(base, nullptr) << name;
    const MeshCopy mesh = Copy(sm->getEntity(name));
    ASSERT_EQ(mesh.uvs.size(), mesh.positions.size()) << name;
    for (size_t v = 0; v < mesh.uvs.size(); ++v) {
      const Ogre::Vector2& uv = mesh.uvs[v];
      ASSERT_TRUE(uv.x > -1e-4f && uv.x < 1 + 1e-4f && uv.y > -1e-4f && uv.y < 1 + 1e-4f) << name << " " << uv;
      // The texture coordinates are the vertex's own latitude and longitude.
      const double lon = base->lonWest + uv.x * (base->lonEast - base->lonWest);
      const double lat = base->latNorth - uv.y * (base->latNorth - base->latSouth);
      if (std::fabs(lat) < 89.9) {
        ASSERT_NEAR(std::remainder(Longitude(mesh.positions[v]) - lon, 360.0), 0.0, 0.01) << name;
      }
      ASSERT_NEAR(Latitude(mesh.positions[v]), lat, 0.01) << name;
    }
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
      const float u0 = mesh.uvs[mesh.indices[i]].x, u1 = mesh.uvs[mesh.indices[i + 1]].x,
                  u2 = mesh.uvs[mesh.indices[i + 2]].x;
      const double span = (std::max({u0, u1, u2}) - std::min({u0, u1, u2})) * (base->lonEast - base->lonWest);
      ASSERT_LT(span, 2.0) << name << " triangle " << i / 3;
    }
  }
  // The texture coordinates follow the longitude: Chukotka (past 180 E) maps
  // to the east end of the Eurasia box (-32 .. 192).
  {
    const MeshCopy mesh = Copy(sm->getEntity("Continent_Asia"));
    float eastmost = 0;
    for (size_t v = 0; v < mesh.positions.size(); ++v)
      if (Longitude(mesh.positions[v]) < -170) eastmost = std::max(eastmost, mesh.uvs[v].x);
    EXPECT_GT(eastmost, (190.0f - -32.0f) / (192.0f - -32.0f) - 0.01f);
  }
}

TEST_F(EarthSceneTest, MaterialsNameTheTexturesOfTheirBases) {
  Ogre::SceneManager* sm = ogre().sceneManager();
  CSceneLoader loader;
  loader.Load("earth_low.SSS", sm);
  struct Expect {
    const char* entity;
    const char* diffuse;
    const char* bump;  // nullptr: no bump unit
  } expects[] = {
      {"Continent_Africa", "Africa_G.dds", "Africa_bump.dds"},
      {"Continent_Europa", "Eurasia_G.dds", "Eurasia_bump.dds"},
      {"Continent_Asia", "Eurasia_G.dds", "Eurasia_bump.dds"},
      {"Continent_North America", "North_America_G.dds", "North_America_bump.dds"},
      {"Continent_South America", "S_Am_Euro_Islands_G.dds", "S_Am_Euro_Islands_bump.dds"},
      {"Continent_Australia01", "Australia_G.dds", "Australia_bump.dds"},
      {"Continent_Oceania", "Australia_G.dds", "Australia_bump.dds"},
      {"Continent_Antarctica", "Ocean_Poles_G.dds", "Ocean_Poles_bump.dds"},
      {"Continent_Arctic", "Ocean_Poles_G.dds", "Ocean_Poles_bump.dds"},
      {"Continent_Crimea", "Crimea_G.dds", "Crimea_bump.dds"},
      {"Continent_Crimea grey", "Crimea_G.dds", "Crimea_bump.dds"},
      {"Ocean01", "Ocean_Poles_G.dds", nullptr},
  };
  // The scene names the textures; which of them exist is another matter, so
  // the check reads the file's materials rather than the loaded units.
  Ogre::DataStreamPtr stream = Ogre::ResourceGroupManager::getSingleton().openResource("earth_low.SSS", "General");
  const std::string bytes = stream->getAsString();
  ScenePack::Scene scene;
  ASSERT_TRUE(scene.ParseFromString(bytes));
  std::map<std::string, const ScenePack::Material*> materials;
  for (const ScenePack::Material& m : scene.materials()) materials[m.name()] = &m;
  std::map<std::string, std::string> materialOf;
  for (const ScenePack::GeomObject& o : scene.geom_objects())
    materialOf[o.properties().name()] = o.mesh_frames(0).meshes(0).material();
  for (const Expect& e : expects) {
    ASSERT_TRUE(materials.count(materialOf[e.entity])) << e.entity;
    const ScenePack::Material& m = *materials[materialOf[e.entity]];
    std::map<std::string, std::string> maps;
    for (const ScenePack::TextureMap& t : m.texture_maps()) maps[t.kind()] = t.textures_size() ? t.textures(0) : "";
    EXPECT_EQ(maps["Diffuse"], e.diffuse) << e.entity;
    if (e.bump) {
      EXPECT_EQ(maps["Bump"], e.bump) << e.entity;
      EXPECT_EQ(maps.size(), 2u) << e.entity;
    } else {
      EXPECT_EQ(maps.size(), 1u) << e.entity;
    }
    // The loaded entity uses the clone the loader made of that material.
    EXPECT_EQ(sm->getEntity(e.entity)->getSubEntity(0)->getMaterialName(), m.name()) << e.entity;
  }
  for (const char* star : {"Arctic_star01", "Antarctic_star01"}) {
    const ScenePack::Material& m = *materials[materialOf[star]];
    ASSERT_EQ(m.texture_maps_size(), 1) << star;
    EXPECT_EQ(m.texture_maps(0).kind(), "DiffuseAlpha");
    ASSERT_EQ(m.texture_maps(0).textures_size(), 1);
    EXPECT_TRUE(Ogre::ResourceGroupManager::getSingleton().resourceExists("General", m.texture_maps(0).textures(0)))
        << "the star's texture is shipped";
  }
}

// Small islands, far less than half of a globe cell, have land of their
// own: the continents' surfaces take every cell with land in it (the relief
// maps' mask leaves out the sea of those cells), so the islands are not left
// to the ocean beneath, drawn as water.
TEST_F(EarthSceneTest, SmallIslandsHaveLandOfTheirOwn) {
  Ogre::SceneManager* sm = ogre().sceneManager();
  CSceneLoader loader;
  loader.Load("earth_low.SSS", sm);
  std::vector<MeshCopy> meshes;
  for (const char* name : kContinents) meshes.push_back(Copy(sm->getEntity(name)));
  auto covered = [&](double lat, double lon) {
    const Ogre::Ray ray(Ogre::Vector3::ZERO, Ogre::Vector3(static_cast<float>(std::cos(lat * M_PI / 180) * std::sin(lon * M_PI / 180)),
                                                           static_cast<float>(-std::cos(lat * M_PI / 180) * std::cos(lon * M_PI / 180)),
                                                           static_cast<float>(std::sin(lat * M_PI / 180))));
    for (const MeshCopy& mesh : meshes)
      for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const auto hit = Ogre::Math::intersects(ray, mesh.positions[mesh.indices[t]], mesh.positions[mesh.indices[t + 1]],
                                                mesh.positions[mesh.indices[t + 2]], true, true);
        if (hit.first && hit.second > 0) return true;
      }
    return false;
  };
  struct Island {
    const char* name;
    double lat, lon;
  } islands[] = {
      {"Karkar", -4.64, 145.96},  {"Long Island", -5.33, 147.05}, {"Kiriwina", -8.53, 151.07},
      {"Woodlark", -9.08, 152.8}, {"Rossel", -11.36, 154.13},     {"Manam", -4.08, 145.04},
  };
  for (const Island& island : islands) EXPECT_TRUE(covered(island.lat, island.lon)) << island.name;
  // The open sea between them stays free.
  EXPECT_FALSE(covered(-3.0, 147.0));
  EXPECT_FALSE(covered(-7.5, 153.0));
}

}  // namespace
