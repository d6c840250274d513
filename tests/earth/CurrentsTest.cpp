// The ocean currents in the scene with the build's archive: created and
// deleted with the setting, with their arrows, names and pick objects; the
// arrows' scroll; the names' fade with the zoom; and the arrows in pictures.
#include "earth/EarthSceneFixture.h"
#include "earth/FixtureScenes.h"

#include <OgreGpuProgramParams.h>
#include <OgrePass.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <memory>

#include "Engine/Fonts/StaticText3DPickerObject.h"
#include "Engine/Picker/ObjectPicker.h"
#include "ObjectsDB/ObjectsDB.h"
#include "earth/overlays/Currents.h"

namespace {

// Helpers that read the currents layer of the started globe, so the tests can check its arrows,
// captions and scroll state directly.
class EarthCurrents : public EarthSceneFixture {
 protected:
  // Returns the first ID in the set the database gives for the scene name, or 0 when it has none;
  // the tests treat 0 as "no such object".
  static int ObjectId(const std::string& sceneName) {
    const auto ids = CObjectsDB::getSingleton().GetSceneObjectIDs(sceneName);
    return ids.empty() ? 0 : *ids.begin();
  }

  // Reads the texture_scroll_v vertex-program constant from pass 0 of technique 0 of the arrow's
  // first sub-entity material; an arrow whose program does not declare it reads as 0.
  static float ScrollOf(Ogre::Entity* arrow) {
    Ogre::Pass* pass = arrow->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
    const auto params = pass->getVertexProgramParameters();
    float value = 0.0f;
    // The first lookup is told not to throw, so a missing constant falls through to the 0 default
    // instead of raising.
    if (params->_findNamedConstantDefinition("texture_scroll_v", false))
      value = *params->getFloatPointer(params->_findNamedConstantDefinition("texture_scroll_v")->physicalIndex);
    return value;
  }

  // Linear search of the layer's arrows by entity name; nullptr when absent, which the callers
  // assert against before use.
  Ogre::Entity* Arrow(const std::string& name) {
    CCurrents& c = *m_Earth->m_pCurrents;
    auto it = std::find_if(c.m_Arrows.begin(), c.m_Arrows.end(),
                           [&](Ogre::Entity* e) { return e->getName() == name; });
    return it == c.m_Arrows.end() ? nullptr : *it;
  }
};

TEST_F(EarthCurrents, TheSettingBuildsArrowsNamesAndPicksAndTakesThemAway) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  // The scene starts with them while the names are shown.
  ASSERT_NE(e.m_pCurrents, nullptr);
  CCurrents& c = *e.m_pCurrents;
  // One scroll material per arrow, so the two lists stay the same length; the path dummies are
  // already gone once construction ends.
  EXPECT_EQ(c.m_Arrows.size(), 26u);
  EXPECT_EQ(c.m_Arrows.size(), c.m_ScrollMaterials.size());
  EXPECT_EQ(c.m_Captions.size(), 26u);
  EXPECT_TRUE(c.m_PathDummies.empty());
  for (Ogre::Entity* arrow : c.m_Arrows) {
    const Ogre::MaterialPtr material = arrow->getSubEntity(0)->getMaterial();
    // Each arrow pass carries two texture units.
    EXPECT_EQ(material->getTechnique(0)->getPass(0)->getNumTextureUnitStates(), 2u) << arrow->getName();
  }
  // Cold and warm currents are written in their own texts.
  ASSERT_TRUE(c.m_Captions.count("Labrador_Current"));
  ASSERT_TRUE(c.m_Captions.count("Gulf_Stream"));
  // The caption text pointer shows which shared text, cold or warm, the current was written into.
  EXPECT_EQ(c.m_Captions.at("Labrador_Current").text, c.m_pColdText);
  EXPECT_EQ(c.m_Captions.at("Gulf_Stream").text, c.m_pWarmText);
  EXPECT_EQ(c.m_Captions.at("Gulf_Stream").objectName, "HCUR_Gulf Stream");
  // A current drawn in two pieces is named twice, both for one object.
  const int circumpolar = ObjectId("HCUR_Antarctic Circumpolar Current");
  ASSERT_GT(circumpolar, 0);
  ASSERT_TRUE(c.m_Captions.count("Antarctic_Circumpolar_Current"));
  ASSERT_TRUE(c.m_Captions.count("Antarctic_Circumpolar_Current1"));
  const auto positions = c.GetCaptionPositions(circumpolar);
  ASSERT_EQ(positions.size(), 2u);
  EXPECT_GT(positions[0].distance(positions[1]), 1000.0f);
  EXPECT_TRUE(c.GetCaptionPositions(-5).empty());

  // The arrows' pick bands and the names are in the picker; the type too.
  EXPECT_EQ(e.m_CurrentsPickObjects.size(), 26u);
  EXPECT_EQ(c.m_PickObjects.size(), 26u);
  // Compares shared_ptr identity, so it finds these exact objects and not equal copies.
  auto inPicker = [&](const std::shared_ptr<CObjectPicker::CObject>& o) {
    return std::find(e.m_pPicker->m_Objects.begin(), e.m_pPicker->m_Objects.end(), o) != e.m_pPicker->m_Objects.end();
  };
  // Copies of the shared pointers are held here so the objects can still be looked for in the
  // picker after the layer is deleted.
  const auto band = e.m_CurrentsPickObjects.front();
  const std::shared_ptr<CObjectPicker::CObject> name = c.m_PickObjects.front();
  EXPECT_TRUE(inPicker(band));
  EXPECT_TRUE(inPicker(name));
  const int currentType = CObjectsDB::getSingleton().GetTypeID("CURRENT");
  EXPECT_FALSE(e.m_pPicker->m_DisabledTypes.count(currentType));

  // Hiding deletes the layer outright: its pick objects leave the picker, the CURRENT type is
  // disabled and the arrow entities leave the scene manager.
  e.SetCurrentsVisible(false);
  EXPECT_EQ(e.m_pCurrents, nullptr);
  EXPECT_TRUE(e.m_CurrentsPickObjects.empty());
  EXPECT_FALSE(inPicker(band));
  EXPECT_FALSE(inPicker(name));
  EXPECT_TRUE(e.m_pPicker->m_DisabledTypes.count(currentType));
  EXPECT_FALSE(e.m_pSceneMgr->hasEntity("Current_Gulf Stream"));
  // A frame is run with the layer deleted.
  Frame(0.02f);

  // And back, complete again.
  e.SetCurrentsVisible(true);
  ASSERT_NE(e.m_pCurrents, nullptr);
  EXPECT_EQ(e.m_pCurrents->m_Arrows.size(), 26u);
  EXPECT_EQ(e.m_CurrentsPickObjects.size(), 26u);
}

TEST_F(EarthCurrents, TheArrowsScrollByTheirSpeedWhileShown) {
  Start();
  CEarth& e = *m_Earth;
  ASSERT_NE(e.m_pCurrents, nullptr);
  CCurrents& c = *e.m_pCurrents;
  // Per-arrow speed keys are built from the arrow entity's name.
  e.m_TuningControl.SetParameterValue("Currents.Speed.Current_Gulf Stream", 0.5f);
  e.m_TuningControl.SetParameterValue("Currents.SpeedFactor", 2.0f);
  Ogre::Entity* gulf = Arrow("Current_Gulf Stream");
  ASSERT_NE(gulf, nullptr);
  // The first frame sets a baseline, so only the second 0.1 s frame is measured.
  Frame(0.1f);
  const float before = ScrollOf(gulf);
  Frame(0.1f);
  // speed 0.5 x factor 2 x 0.1 s, kept to its fraction.
  float moved = ScrollOf(gulf) - before;
  if (moved < 0.0f) moved += 1.0f;
  EXPECT_NEAR(moved, 0.1f, 1e-3f);
  // Every speed that the tuning does not set lies between 0.2 and 0.8.
  for (const CCurrents::ScrollMaterial& scroll : c.m_ScrollMaterials) {
    // The Gulf Stream's speed was tuned above, so only the untuned arrows are held to the 0.2 to
    // 0.8 range.
    if (scroll.material->getName() == "Current_Gulf Stream_material") continue;
    EXPECT_GE(scroll.speed, 0.2f);
    EXPECT_LE(scroll.speed, 0.8f);
  }
  // Hidden arrows stand still and go on from where they stood.
  c.SetVisible(false, true);
  const float still = ScrollOf(gulf);
  Frame(0.1f);
  // Exact equality: a hidden arrow's scroll must not change at all.
  EXPECT_EQ(ScrollOf(gulf), still);
  EXPECT_FALSE(gulf->isVisible());
  c.SetVisible(true, true);
  Frame(0.1f);
  EXPECT_NE(ScrollOf(gulf), still);
}

TEST_F(EarthCurrents, TheNamesFadeInBetweenTheScaleLimits) {
  Start();
  CEarth& e = *m_Earth;
  ASSERT_NE(e.m_pCurrents, nullptr);
  CCurrents& c = *e.m_pCurrents;
  const CCurrents::Caption& gulf = c.m_Captions.at("Gulf_Stream");
  // Sets both limits and the zoom directly, then runs one update and reads the caption alpha.
  auto alphaAt = [&](float lo, float hi, float zoom) {
    e.m_TuningControl.SetParameterValue("Currents.ScaleLimitMin", lo);
    e.m_TuningControl.SetParameterValue("Currents.ScaleLimitMax", hi);
    c.m_Zoom = zoom;
    c.Update(1.0f);
    return c.CaptionAlpha();
  };
  // Between the limits the alpha rises linearly: with limits -1 and 0, zoom -0.5 gives (-0.5 + 1)
  // / 1 = 0.5, and zooms at or above the upper limit give 1. Alpha 0.05 still leaves the caption
  // hidden. With equal limits the alpha is a step at the limit.
  struct Case {
    float lo, hi, zoom, alpha;
    bool visible;
  } cases[] = {
      {-1.0f, 0.0f, -1.0f, 0.0f, false}, {-1.0f, 0.0f, -0.5f, 0.5f, true}, {-1.0f, 0.0f, -0.95f, 0.05f, false},
      {-1.0f, 0.0f, 0.0f, 1.0f, true},   {-1.0f, 0.0f, 1.0f, 1.0f, true},
      {0.2f, 0.2f, 0.1f, 0.0f, false},  // equal limits: a step, never a division by zero
      {0.2f, 0.2f, 0.2f, 1.0f, true},
  };
  for (const Case& k : cases) {
    EXPECT_NEAR(alphaAt(k.lo, k.hi, k.zoom), k.alpha, 1e-5f) << k.lo << " " << k.hi << " " << k.zoom;
    // Visibility is read from the caption's own slot in its text batch.
    EXPECT_EQ(gulf.text->m_Batches[gulf.id.batch].visible[gulf.id.slot], k.visible) << k.zoom;
  }
  // The names follow the place names' switch; the arrows stay.
  e.m_GeoNamesVisible = false;
  e.UpdateObjectTypesVisibility();
  EXPECT_FALSE(c.m_CaptionsVisible);
  EXPECT_TRUE(c.m_Visible);
  EXPECT_FALSE(c.m_pWarmText->m_bVisible);
}

TEST_F(EarthCurrents, WithoutAFrameClockTheArrowsStandStill) {
  Start();
  CCurrents& c = *m_Earth->m_pCurrents;
  Ogre::Entity* gulf = Arrow("Current_Gulf Stream");
  ASSERT_NE(gulf, nullptr);
  Frame(0.1f);
  const float before = ScrollOf(gulf);
  // The global clock is restored before the expectation, so later frames and teardown find it even
  // if the check fails.
  CFrameClock* clock = g_pFrameClock;
  g_pFrameClock = nullptr;
  c.Update(1.0f);
  g_pFrameClock = clock;
  EXPECT_EQ(ScrollOf(gulf), before);
}

TEST_F(EarthCurrents, ASceneWithoutMaterialsLeavesNoArrows) {
  Start();
  CEarth& e = *m_Earth;
  e.SetCurrentsVisible(false);  // the currents' resource group is the fixture's now
  FixtureScenes files;
  ScenePack::Scene scene;
  // The scene holds only an arrow quad and a pick quad whose materials the scene does not supply;
  // the layer built from it keeps no arrows or scroll materials, and updating it must not throw.
  FixtureScenes::AddQuad(scene, "Current_Gulf Stream", "Current_Arrow");
  FixtureScenes::AddQuad(scene, "HCUR_Gulf Stream", "Current_Pick");
  ASSERT_TRUE(files.Write(scene, "bare_currents.SSS"));
  files.Publish();
  auto c = std::make_unique<CCurrents>("bare_currents.SSS", &e.m_TuningControl, e.m_pItalicFont, e.m_pMaterials);
  EXPECT_TRUE(c->m_Arrows.empty());
  EXPECT_TRUE(c->m_ScrollMaterials.empty());
  EXPECT_NO_THROW(c->Update(1.0f));
  // Destroying the layer must also remove the entity it loaded from this scene.
  c.reset();
  EXPECT_FALSE(e.m_pSceneMgr->hasEntity("Current_Gulf Stream"));
}

TEST_F(EarthCurrents, APathOfFewerThanTwoPointsGetsNoName) {
  Start();
  CEarth& e = *m_Earth;
  e.SetCurrentsVisible(false);
  ASSERT_NE(ObjectId("HCUR_Gulf Stream"), 0);
  ASSERT_NE(ObjectId("HCUR_Labrador Current"), 0);
  FixtureScenes files;
  ScenePack::Scene scene;
  // The Gulf Stream path gets a single point of the arc and the Labrador path the whole arc; only
  // a path of two or more points gets a caption.
  FixtureScenes::AddPath(scene, "Gulf Stream01", {FixtureScenes::Arc()[1]});
  FixtureScenes::AddPath(scene, "Labrador Current01", FixtureScenes::Arc());
  ASSERT_TRUE(files.Write(scene, "short_currents.SSS"));
  files.Publish();
  CCurrents c("short_currents.SSS", &e.m_TuningControl, e.m_pItalicFont, e.m_pMaterials);
  EXPECT_EQ(c.m_Captions.size(), 1u);
  EXPECT_EQ(c.m_Captions.count("Labrador_Current"), 1u);
  EXPECT_EQ(c.m_Captions.count("Gulf_Stream"), 0u);
}

// The path helper of the captioned layers, reached from the test.
struct DummyPaths : CMulticaptionObject {
  using CMulticaptionObject::PathThroughDummies;
};

// The names are given in reverse with 01 absent from the scene; the two found dummies come out in
// name order, 00 then 02, at indices 1 and 2, and their nodes are destroyed once read.
TEST_F(EarthCurrents, DummiesMissingFromTheSceneAreSkipped) {
  Start();
  Ogre::SceneManager* sm = m_Earth->m_pSceneMgr;
  sm->getRootSceneNode()->createChildSceneNode("Dummy_Fixture01_00", Ogre::Vector3(100, 0, 0));
  sm->getRootSceneNode()->createChildSceneNode("Dummy_Fixture01_02", Ogre::Vector3(0, 100, 0));
  std::vector<std::string> names = {"Dummy_Fixture01_02", "Dummy_Fixture01_01", "Dummy_Fixture01_00"};
  const CSplinePath path = DummyPaths::PathThroughDummies(sm, names);
  ASSERT_EQ(path.GetPointCount(), 2u);
  EXPECT_EQ(path.GetPoints()[1].position, Ogre::Vector3(100, 0, 0));
  EXPECT_EQ(path.GetPoints()[2].position, Ogre::Vector3(0, 100, 0));
  EXPECT_FALSE(sm->hasSceneNode("Dummy_Fixture01_00"));
  EXPECT_FALSE(sm->hasSceneNode("Dummy_Fixture01_02"));
  // None of them left: an empty path.
  EXPECT_EQ(DummyPaths::PathThroughDummies(sm, names).GetPointCount(), 0u);
}

// Frames are grabbed 0.05 s and 0.5 s in; at least 20 differing pixels mean the arrows moved, and
// at least 200 against a frame without currents mean the arrows and names are drawn.
TEST_F(EarthCurrents, TheArrowsAreDrawnAndMove) {
  Start();
  CEarth& e = *m_Earth;
  e.SetGridVisible(false, false);
  LookAt(35.0f, -70.0f);  // the Gulf Stream
  e.SetZoom(0.3f);
  e.m_pUserCamera->Update();
  const auto with = Grab(0.05f);
  const auto later = Grab(0.5f);
  EXPECT_GT(Differing(with, later), 20u) << "the flow moves";
  e.SetCurrentsVisible(false);
  const auto without = Grab(0.05f);
  EXPECT_GT(Differing(with, without), 200u) << "the arrows and names are in the picture";
}

}  // namespace
