// Scenes described in text: written by the scene tool, loaded back.
#include <gtest/gtest.h>

#include "LoaderTestSupport.h"
#include "content/scenetool/SceneText.h"

namespace {

using namespace loadertest;

// The fixture adds nothing of its own; the test below relies on its sm() scene manager and on
// Publish.
class SceneTextTest : public LoaderFixture {};

// The second name after "object" or "camera" is the parent, so Moon hangs under Base and Eye under
// Moon. Moon's frames at 0 and 2000 give the 2.0 animation length checked below, so frame times
// are read as thousandths of the animation's time unit.
const char* kDescription = R"(# a small scene
material Stone
  diffuse 0.5 0.5 0.5 1
  two-sided
  alpha-reject 128
object Base
  frame 0 position 0 0 10 rotation 0 0 1 90
  part Stone
    vertex 0 0 0 normal 0 0 1 uv 0 0
    vertex 1 0 0 normal 0 0 1 uv 1 0
    vertex 0 1 0 normal 0 0 1 uv 0 1
    triangle 0 1 2
object Moon Base
  frame 0 position 5 0 0
  frame 2000 position 0 5 0 scale 2 2 2
  part Stone
    sphere 1 8 4
light Sun directional
  diffuse 1 0.9 0.8
  attenuation 1000 1 0 0
camera Eye Moon
  projection 90 1.5 1 1000
  frame 0 position 0 0 -20
)";

// The flow is: parse the text into a ScenePack::Scene, publish it under "text.SSS", then load that
// name into the fixture's scene manager.
TEST_F(SceneTextTest, DescriptionLoadsIntoNodesEntitiesLightsAndCameras) {
  ScenePack::Scene scene;
  std::string error;
  // ASSERT stops the test here so that the lookups below never run on a scene that failed to
  // parse; the parser's message is printed.
  ASSERT_TRUE(ParseSceneText(kDescription, ".", scene, error)) << error;
  Publish(scene, "text.SSS");
  CSceneLoader loader;
  loader.Load("text.SSS", sm());

  Ogre::SceneNode* base = sm()->getSceneNode("Base");
  EXPECT_TRUE(base->getPosition().positionEquals(Ogre::Vector3(0, 0, 10), 1e-4f));
  // "rotation 0 0 1 90" is an axis followed by an angle in degrees: 90° about Z.
  EXPECT_TRUE(base->getOrientation().equals(Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_Z),
                                            Ogre::Radian(1e-4f)));
  EXPECT_EQ(sm()->getSceneNode("Moon")->getParent(), base);
  ASSERT_TRUE(sm()->hasAnimation("Moon_anim"));
  EXPECT_FLOAT_EQ(sm()->getAnimation("Moon_anim")->getLength(), 2.0f);

  Ogre::MeshPtr triangle = sm()->getEntity("Base")->getMesh();
  EXPECT_EQ(triangle->getSubMesh(0)->vertexData->vertexCount, 3u);
  EXPECT_EQ(triangle->getSubMesh(0)->getMaterialName(), "Stone");
  // "sphere 1 8 4" yields 9 × 5 = 45 vertices, one more than each of the two counts.
  EXPECT_EQ(sm()->getEntity("Moon")->getMesh()->getSubMesh(0)->vertexData->vertexCount, 9u * 5u);

  Ogre::Pass* pass = Ogre::MaterialManager::getSingleton().getByName("Stone")->getTechnique(0)->getPass(0);
  // The material's "two-sided" line turns culling off.
  EXPECT_EQ(pass->getCullingMode(), Ogre::CULL_NONE);
  EXPECT_EQ(pass->getAlphaRejectValue(), 128);
  EXPECT_EQ(pass->getDiffuse(), Ogre::ColourValue(0.5f, 0.5f, 0.5f, 1));

  Ogre::Light* sun = sm()->getLight("Sun");
  EXPECT_EQ(sun->getType(), Ogre::Light::LT_DIRECTIONAL);
  EXPECT_EQ(sun->getDiffuseColour(), Ogre::ColourValue(1, 0.9f, 0.8f));
  // The first attenuation value becomes the light's range.
  EXPECT_FLOAT_EQ(sun->getAttenuationRange(), 1000);

  Ogre::Camera* eye = sm()->getCamera("Eye");
  EXPECT_NEAR(eye->getFOVy().valueDegrees(), 90, 1e-3f);
  EXPECT_NEAR(eye->getAspectRatio(), 1.5f, 1e-5f);
  EXPECT_NEAR(eye->getNearClipDistance(), 1, 1e-4f);
  // The far clip distance is allowed a wider tolerance than the other projection values.
  EXPECT_NEAR(eye->getFarClipDistance(), 1000, 0.05f);
  EXPECT_EQ(sm()->getSceneNode("Eye")->getParent(), sm()->getSceneNode("Moon"));
}

// Each error message begins with the 1-based line of the statement that failed, even when earlier
// lines parsed.
TEST_F(SceneTextTest, MistakesNameTheirLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"object A\nwobble 1", "line 2: unknown statement wobble"},
      {"vertex 0 0 0", "line 1: geometry outside a part"},
      {"object A\npart\nvertex 0 0 x", "line 3: not a number for z: x"},
      {"object A\npart\nvertex 0 0 0\ntriangle 0 0 3", "line 4: no vertex 3"},
      {"object A\npart\nvertex 0 0 0 uv 0 0\nvertex 1 0 0", "line 4: every vertex of a part has the same items"},
      {"material M\nmap Diffuse set", "line 2: missing texture set"},
      {"light L sideways", "line 1: unknown light type sideways"},
      {"object A\nframe 0 position 1 2 3 4", "line 2: unknown transform item 4"},
      {"image Missing.png /nonexistent/Missing.png", "line 1: cannot read /nonexistent/Missing.png"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh scene so that no state leaks from one case into the next.
    ScenePack::Scene scene;
    std::string error;
    EXPECT_FALSE(ParseSceneText(c.first, ".", scene, error)) << c.first;
    EXPECT_EQ(error, c.second);
  }
}

}  // namespace
