// The generated globe scene from Resources.dat, drawn with its base material:
// with longitude 0 toward the camera, Africa is in front, land and ocean in
// their places.
#include <gtest/gtest.h>

#include <Ogre.h>

#include "Engine/SceneLoader/SceneLoader.h"
#include "support/OgreFixtures.h"

namespace {

// Radius that every sampled vertex must match to within 0.5 units; the sample places below are
// also projected from points at this radius.
constexpr float kEarthRadius = 18531.689f;

class GlobeSceneTest : public qmtest::OgreGLTest {};

// Converts degrees to a point in the globe's frame: latitude 0 and longitude 0 give (0, -r, 0),
// which faces the camera on -Y; longitude 90 gives (r, 0, 0); latitude 90 gives (0, 0, r), so +Z
// is north.
Ogre::Vector3 LatLong(float latitude, float longitude, float radius) {
  const float lat = Ogre::Degree(latitude).valueRadians(), lon = Ogre::Degree(longitude).valueRadians();
  return radius * Ogre::Vector3(std::cos(lat) * std::sin(lon), -std::cos(lat) * std::cos(lon), std::sin(lat));
}

TEST_F(GlobeSceneTest, AfricaFacesTheCameraAtLongitudeZero) {
  Ogre::Root* root = ogre().root();
  // The image codec plugin is loaded before the resource group is initialised, so the textures in
  // the archive can be decoded when the materials use them.
  root->loadPlugin(std::string(QM_OGRE_PLUGIN_DIR) + "/Codec_STBI");
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  // Resources.dat is mounted as a Zip archive in the General group, where Load finds globe.SSS and
  // the base materials.
  groups.addResourceLocation(std::string(QM_BIN_DIR) + "/Resources.dat", "Zip", "General");
  groups.initialiseResourceGroup("General");

  Ogre::SceneManager* sm = ogre().sceneManager();
  {
    CSceneLoader loader;
    // The loader lives only in this scope, yet the entity and mesh stay in the scene manager and
    // are read below.
    loader.Load("globe.SSS", sm);
    ASSERT_TRUE(sm->hasEntity("Globe"));
    // An empty texture name here would mean the globe's clone of the base material never had its
    // Diffuse map applied.
    EXPECT_NE(loader.m_Materials.at(0)->getTechnique(0)->getPass(0)->getTextureUnitState("Diffuse")->getTextureName(),
              "");
  }
  // Tangents came with the bump material.
  EXPECT_NE(sm->getEntity("Globe")->getMesh()->getSubMesh(0)->vertexData->vertexDeclaration->findElementBySemantic(
                Ogre::VES_TANGENT),
            nullptr);

  // The globe mesh can be read back: every vertex lies on the sphere.
  {
    // Positions are read from the buffer at binding 0, taking the first three floats of each
    // vertex as the position.
    Ogre::SubMesh* sub = sm->getEntity("Globe")->getMesh()->getSubMesh(0);
    Ogre::HardwareVertexBufferSharedPtr vb = sub->vertexData->vertexBufferBinding->getBuffer(0);
    std::vector<float> data(vb->getSizeInBytes() / sizeof(float));
    vb->readData(0, vb->getSizeInBytes(), data.data());
    // Stride is in floats, so vertex v starts at data[v * stride].
    const size_t stride = vb->getVertexSize() / sizeof(float);
    // Every 97th vertex is sampled; with 1000 vertices that checks 0, 97, ..., 970, which is 11
    // vertices.
    for (size_t v = 0; v < sub->vertexData->vertexCount; v += 97)
      EXPECT_NEAR(Ogre::Vector3(&data[v * stride]).length(), kEarthRadius, 0.5f) << v;
  }

  // The camera on the -Y axis looks at the centre with +Z up.
  Ogre::Camera* camera = sm->createCamera("Observer");
  // The eye is 3R from the centre, so the nearest surface is 2R (about 37063) away and the
  // farthest is 4R (about 74127); both lie between 100 and 1e6.
  camera->setNearClipDistance(100);
  camera->setFarClipDistance(1e6f);
  camera->setFOVy(Ogre::Degree(45));
  camera->setAspectRatio(1);
  Ogre::SceneNode* eye = sm->getRootSceneNode()->createChildSceneNode("Eye", Ogre::Vector3(0, -3 * kEarthRadius, 0));
  // The axes set local X to world X, local Y (up) to world Z and local Z to world -Y. A camera
  // looks down its local -Z, so it looks along +Y at the centre.
  eye->setOrientation(Ogre::Quaternion(Ogre::Vector3::UNIT_X, Ogre::Vector3::UNIT_Z, Ogre::Vector3::NEGATIVE_UNIT_Y));
  eye->attachObject(camera);
  Ogre::Light* sun = sm->createLight("Sun");
  sun->setType(Ogre::Light::LT_DIRECTIONAL);
  sm->getRootSceneNode()->createChildSceneNode("SunNode")->attachObject(sun);
  // The light shines along +Y, the same way the camera looks, so the hemisphere facing the camera
  // is the lit one.
  sun->getParentSceneNode()->setDirection(Ogre::Vector3::UNIT_Y, Ogre::Node::TS_WORLD);
  // Ambient light adds to every pixel of the globe, which helps the dimmer places still pass the
  // "is lit" check.
  sm->setAmbientLight(Ogre::ColourValue(0.3f, 0.3f, 0.3f));

  // This size is also used to turn normalised device coordinates into pixel indices in at().
  const unsigned size = 256;
  Ogre::RenderTexture* target = ogre().renderTexture("GlobeShot", size, size);
  Ogre::Viewport* viewport = target->addViewport(camera);
  viewport->setBackgroundColour(Ogre::ColourValue::Black);
  viewport->setOverlaysEnabled(false);
  // The colours come back row-major, so pixel (x, y) is at index y * size + x. Both the saved
  // image and at() rely on this.
  const std::vector<Ogre::ColourValue> pixels = ogre().readPixels(target);

  // Written out as an image file, into the test's own folder.
  Ogre::Image shot(Ogre::PF_BYTE_RGBA, size, size);
  for (unsigned y = 0; y < size; ++y)
    for (unsigned x = 0; x < size; ++x) shot.setColourAt(pixels[y * size + x], x, y, 0);
  TempDir pictures;
  shot.save(pictures / "globe-screenshot.png");

  // Projection times view maps a world point to clip space; multiplying a Vector3 by an OGRE
  // Matrix4 divides by w, giving coordinates from -1 to 1.
  const Ogre::Matrix4 viewProj = camera->getProjectionMatrix() * camera->getViewMatrix();
  auto at = [&](float lat, float lon) {
    Ogre::Vector3 ndc = viewProj * LatLong(lat, lon, kEarthRadius);
    // Maps x from -1..1 to 0..size. For example, ndc.x = 0 gives pixel column 128.
    unsigned x = static_cast<unsigned>((ndc.x + 1) / 2 * size);
    // Y is flipped because row 0 is the top. For example, ndc.y = 0.5 gives (1 - 0.5) / 2 * 256 =
    // row 64.
    unsigned y = static_cast<unsigned>((1 - ndc.y) / 2 * size);
    // at() throws if a place projects outside the image, so every place must be on the visible
    // hemisphere.
    return pixels.at(y * size + x);
  };
  // Land must show more red than blue. Ocean must show blue above red by more than 0.05, a margin
  // that keeps greyish pixels from passing as sea.
  struct Place {
    const char* name;
    float lat, lon;
    bool land;
  } places[] = {
      {"Sahara", 23, 10, true},        {"Congo basin", 0, 22, true},     {"Kalahari", -23, 22, true},
      {"Arabia", 23, 45, true},        {"South Atlantic", -20, -20, false}, {"Indian Ocean", -25, 50, false},
      {"Mid Atlantic", 10, -35, false}, {"Gulf of Guinea", 0, 0, false},
  };
  for (const Place& p : places) {
    const Ogre::ColourValue c = at(p.lat, p.lon);
    if (p.land) {
      EXPECT_GT(c.r, c.b) << p.name << " " << c;
    } else {
      EXPECT_GT(c.b, c.r + 0.05f) << p.name << " " << c;
    }
    // Each sample must also be brighter than near-black, which shows it sits on the lit side of
    // the globe.
    EXPECT_GT(c.r + c.g + c.b, 0.05f) << p.name << " is lit";
  }
  // Space around the globe stays black.
  for (const Ogre::ColourValue& corner : {pixels.front(), pixels.back()}) EXPECT_LT(corner.r + corner.g + corner.b, 0.01f);
}

}  // namespace
