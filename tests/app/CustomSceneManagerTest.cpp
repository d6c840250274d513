// The program's scene-manager type draws exactly what OGRE's default one
// draws.
#include <gtest/gtest.h>

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreViewport.h>

#include <vector>

#include "app/CustomSceneManager.h"
#include "support/OgreFixtures.h"

namespace {

// Transforms each vertex by the world-view-projection matrix that each material's pass fills in
// automatically.
const char* const kVertexSource = R"(#version 330 core
in vec4 vertex;
uniform mat4 worldViewProj;
void main() { gl_Position = worldViewProj * vertex; }
)";

// Paints every fragment in the uniform `colour`, so each quad shows as one flat colour.
const char* const kFragmentSource = R"(#version 330 core
uniform vec4 colour;
out vec4 fragColour;
void main() { fragColour = colour; }
)";

class CustomSceneManagerTest : public qmtest::OgreGLTest {
 protected:
  // Drops the held program and mesh pointers before the base fixture's TearDown runs.
  void TearDown() override {
    m_Programs.clear();
    m_Meshes.clear();
    qmtest::OgreGLTest::TearDown();
  }

  // Two overlapping quads of two colours seen at an angle: the picture.
  std::vector<Ogre::ColourValue> Draw(Ogre::SceneManager* sm, const std::string& tag) {
    // The tag suffix keeps the names of the two calls' entities, cameras and render textures
    // distinct.
    Ogre::Entity* near = sm->createEntity("Near" + tag, "Quad");
    near->setMaterialName("Red");
    Ogre::Entity* far = sm->createEntity("Far" + tag, "Quad");
    far->setMaterialName("Blue");
    Ogre::SceneNode* root = sm->getRootSceneNode();
    // The near quad sits right of the origin at depth 0, and the far one sits left, up and one
    // unit back, so they overlap only in part.
    root->createChildSceneNode(Ogre::Vector3(0.5f, 0, 0))->attachObject(near);
    root->createChildSceneNode(Ogre::Vector3(-0.5f, 0.3f, -1))->attachObject(far);
    Ogre::Camera* camera = sm->createCamera("Eye" + tag);
    camera->setNearClipDistance(0.1f);
    // The camera is off-centre and aimed at the origin, so the quads are seen at an angle, not
    // head-on.
    Ogre::SceneNode* eye = root->createChildSceneNode(Ogre::Vector3(0.4f, 0.2f, 4));
    eye->attachObject(camera);
    eye->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);

    // With a black background, pixels no quad covers stay distinct from both red and blue.
    Ogre::RenderTexture* target = ogre().renderTexture("Target" + tag, 24, 24);
    target->addViewport(camera)->setBackgroundColour(Ogre::ColourValue::Black);
    return ogre().readPixels(target);
  }

  // The pass names the programs "SolidVP" and "SolidFP", so the test makes them before any
  // material. Only "colour" differs between the two materials.
  void MakeMaterial(const std::string& name, const Ogre::ColourValue& colour) {
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create(name, "General");
    Ogre::Pass* pass = m->getTechnique(0)->getPass(0);
    pass->setVertexProgram("SolidVP");
    pass->setFragmentProgram("SolidFP");
    pass->getVertexProgramParameters()->setNamedAutoConstant(
        "worldViewProj", Ogre::GpuProgramParameters::ACT_WORLDVIEWPROJ_MATRIX);
    pass->getFragmentProgramParameters()->setNamedConstant("colour", colour);
  }

  std::vector<Ogre::GpuProgramPtr> m_Programs;
  std::vector<Ogre::MeshPtr> m_Meshes;
};

TEST_F(CustomSceneManagerTest, DrawsLikeTheDefaultSceneManager) {
  m_Programs.push_back(ogre().makeProgram("SolidVP", Ogre::GPT_VERTEX_PROGRAM, kVertexSource));
  m_Programs.push_back(ogre().makeProgram("SolidFP", Ogre::GPT_FRAGMENT_PROGRAM, kFragmentSource));
  MakeMaterial("Red", Ogre::ColourValue::Red);
  MakeMaterial("Blue", Ogre::ColourValue::Blue);
  // The plane faces +Z, toward the camera at z 4, and is 2 by 2 units.
  m_Meshes.push_back(Ogre::MeshManager::getSingleton().createPlane(
      "Quad", "General", Ogre::Plane(Ogre::Vector3::UNIT_Z, 0), 2, 2));

  CustomSceneManagerFactory factory;
  // Registering the factory lets `createSceneManager` find the type by name. It is a local, so it
  // is removed at the end, after the manager it made is destroyed.
  ogre().root()->addSceneManagerFactory(&factory);
  Ogre::SceneManager* custom = ogre().root()->createSceneManager("CustomSceneManager", "Main");

  // The same scene is drawn through the default manager and then the custom one, and the two
  // pictures are compared.
  const std::vector<Ogre::ColourValue> want = Draw(ogre().sceneManager(), "Default");
  const std::vector<Ogre::ColourValue> got = Draw(custom, "Custom");

  ASSERT_EQ(got.size(), want.size());
  size_t red = 0, blue = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    // Every pixel must match exactly, not just the counts of each colour.
    EXPECT_EQ(got[i], want[i]) << "pixel " << i;
    red += want[i] == Ogre::ColourValue::Red;
    blue += want[i] == Ogre::ColourValue::Blue;
  }
  // The picture shows both quads, the near one over the far one.
  EXPECT_GT(red, 0u);
  EXPECT_GT(blue, 0u);

  ogre().root()->destroySceneManager(custom);
  ogre().root()->removeSceneManagerFactory(&factory);
}

}  // namespace
