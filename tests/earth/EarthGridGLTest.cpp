// The geographic grid in the scene, drawn: the net of meridians and
// parallels with the prime meridian and the equator in their own colour,
// the dashes of the tropics following "DashLength", and hiding the grid
// with a fade, which leaves the prime lines.
#include "startup/StartupFixture.h"

#include <OgreCamera.h>
#include <OgreLight.h>
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSimpleRenderable.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Engine/Astro/AstroClock.h"
#include "app/FrameClock.h"
#include "Engine/Entities/TreesEntityManager.h"
#include "earth/Earth.h"
#include "earth/environment/EarthGrass.h"
#include "sky/StarrySky.h"
#include "earth/EarthCamera.h"
#include "earth/OrbitalControlledCamera.h"
#include "earth/overlays/EarthGrid.h"
#include "earth/overlays/EarthGridParts.h"
#include "earth/overlays/LineStripWriter.h"
#include "sky/Sun.h"
#include "support/TargetPixels.h"

namespace {

using startup_test::MakeTestWindow;

struct Picture {
  unsigned width = 0, height = 0;
  std::vector<Ogre::ColourValue> pixels;
  Ogre::ColourValue at(int x, int y) const {
    x = std::max(0, std::min(static_cast<int>(width) - 1, x));
    y = std::max(0, std::min(static_cast<int>(height) - 1, y));
    return pixels[static_cast<size_t>(y) * width + static_cast<size_t>(x)];
  }
};

float Difference(const Ogre::ColourValue& a, const Ogre::ColourValue& b) {
  return std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b);
}

class EarthGridGL : public ShellTest {
 protected:
  void TearDown() override {
    m_Earth.reset();
    for (HWND w : m_Windows) DestroyWindow(w);
    ShellTest::TearDown();
  }

  void Start() {
    std::map<std::string, std::string> options = {{"values.txt", "values.txt"},
                                                  {"ShaderWaterEnabled", "True"},
                                                  {"MapID", "Geographical"},
                                                  {"Language", "en"}};
    m_Earth = std::make_unique<CEarth>();
    HWND w = MakeTestWindow(0, 0, 480, 360);
    m_Windows.push_back(w);
    m_Earth->m_RenderWindows.push_back({w, 480, 360, false, nullptr, nullptr});
    m_Earth->setBasePath(QM_BIN_DIR);
    ASSERT_TRUE(m_Earth->go(&options));
    CEarth& e = *m_Earth;
    e.SetMode("Quillmere", kEarthMapGeographical);
    e.m_StartFadePending = false;
    e.m_pSceneMgr->setAmbientLight(Ogre::ColourValue::White);
    e.SetLightingMode(1);
    // The Sun still over longitude 180: the terminator lies at the edge of
    // the view, whatever the time.
    e.m_pSun->m_pNode = nullptr;
    e.m_pSceneMgr->getLight("Sun")->getParentSceneNode()->setDirection(
        -Ogre::Vector3::UNIT_Y, Ogre::Node::TS_WORLD, Ogre::Vector3::NEGATIVE_UNIT_Z);
    ASSERT_NE(nullptr, e.m_pGrid);
    // Nothing that moves by itself in the pictures: no swaying trees, grass
    // or twinkling stars.
    for (EarthEntitiesManager* trees :
         {static_cast<EarthEntitiesManager*>(e.m_pTreesCrowns),
          static_cast<EarthEntitiesManager*>(e.m_pTreesBranches), e.m_pTreesTrunks}) {
      if (trees) trees->m_Visible = false;
    }
    if (e.m_pGrass) e.m_pGrass->m_Visible = false;
    delete e.m_pStarrySky;
    e.m_pStarrySky = nullptr;
  }

  void Set(const std::string& key, float value) { m_Earth->m_TuningControl.SetParameterValue(key, value); }
  void SetColour(const std::string& group, float r, float g, float b) {
    Set(group + ".Color.r", r);
    Set(group + ".Color.g", g);
    Set(group + ".Color.b", b);
    Set(group + ".LineWidth", 3.0f);
    Set(group + ".MaxAlpha", 1.0f);
  }

  void LookAt(float latitude, float longitude) {
    Ogre::Vector3 y;
    LatLongToSpherePoint(y, latitude, 1.0f, longitude);
    Ogre::Vector3 z = (y.crossProduct(-Ogre::Vector3::UNIT_Z)).crossProduct(y);
    if (z.squaredLength() < 1e-6f) z = y.perpendicular();
    z.normalise();
    m_Earth->m_pCameraManager->SetActiveCamera(CEarth::kUserCamera);
    m_Earth->m_pUserCamera->SetPan(Ogre::Quaternion(y.crossProduct(z), y, z));
    m_Earth->m_pUserCamera->Update();
  }

  Picture Grab() {
    CEarth& e = *m_Earth;
    e.renderOneFrame();
    Picture p;
    p.width = e.m_pWindow->getWidth();
    p.height = e.m_pWindow->getHeight();
    p.pixels = ReadTargetPixels(e.m_pWindow);
    return p;
  }

  // The pixel of a point of the globe's surface.
  Ogre::Vector2 Pixel(float latitude, float longitude) {
    CEarth& e = *m_Earth;
    Ogre::Vector3 p;
    LatLongToSpherePoint(p, latitude, 18531.689f, longitude);
    const Ogre::Vector3 ndc = e.m_pCamera->getProjectionMatrix() * (e.m_pCamera->getViewMatrix() * p);
    return Ogre::Vector2((ndc.x * 0.5f + 0.5f) * e.m_pWindow->getWidth(),
                         (0.5f - ndc.y * 0.5f) * e.m_pWindow->getHeight());
  }

  // The colour that differs most from the plain globe within two pixels of
  // the point, and how much it differs.
  std::pair<Ogre::ColourValue, float> Mark(const Picture& with, const Picture& without, float latitude,
                                           float longitude) {
    const Ogre::Vector2 c = Pixel(latitude, longitude);
    std::pair<Ogre::ColourValue, float> best{Ogre::ColourValue::Black, 0.0f};
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const int x = static_cast<int>(std::lround(c.x)) + dx, y = static_cast<int>(std::lround(c.y)) + dy;
        const float d = Difference(with.at(x, y), without.at(x, y));
        if (d > best.second) best = {with.at(x, y), d};
      }
    return best;
  }

  std::unique_ptr<CEarth> m_Earth;
  std::vector<HWND> m_Windows;
};

TEST_F(EarthGridGL, MeridiansAndParallelsEvery15DegreesWithThePrimeLinesInTheirOwnColour) {
  Start();
  CEarth& e = *m_Earth;
  SetColour("EarthGrid.Meridians.Prime", 255, 0, 0);
  SetColour("EarthGrid.Meridians.Lines", 0, 0, 255);
  SetColour("EarthGrid.Parallels.Equator", 255, 0, 0);
  SetColour("EarthGrid.Parallels.Circles", 0, 0, 255);
  LookAt(10, 10);
  e.SetGridVisible(false, false);
  const Picture without = Grab();
  e.SetGridVisible(true, false);
  const Picture with = Grab();

  auto red = [](const Ogre::ColourValue& c) { return c.r > c.b + 0.15f; };
  auto blue = [](const Ogre::ColourValue& c) { return c.b > c.r + 0.15f; };
  struct Case {
    const char* what;
    float latitude, longitude;
    bool prime;
  };
  const Case lines[] = {
      {"prime meridian", 5, 0, true},       {"prime meridian", 20, 0, true},
      {"equator", 0, 7, true},              {"equator", 0, 22, true},
      {"meridian 15 E", 5, 15, false},      {"meridian 30 E", 20, 30, false},
      {"parallel 15 N", 15, 7, false},      {"parallel 30 N", 30, 22, false},
  };
  for (const Case& c : lines) {
    const auto mark = Mark(with, without, c.latitude, c.longitude);
    EXPECT_GT(mark.second, 0.2f) << c.what;
    EXPECT_TRUE(c.prime ? red(mark.first) : blue(mark.first))
        << c.what << ": " << mark.first.r << " " << mark.first.g << " " << mark.first.b;
  }
  // Between the lines the globe is left as it is.
  for (const auto& [lat, lon] : {std::pair{7.5f, 7.5f}, std::pair{22.0f, 37.0f}, std::pair{-7.5f, 22.5f}})
    EXPECT_LT(Mark(with, without, lat, lon).second, 0.1f) << lat << ", " << lon;
}

// The number of dashes along the tropic of Cancer between two longitudes.
int CountDashes(const Picture& with, const Picture& without, const std::vector<Ogre::Vector2>& pixels) {
  int dashes = 0;
  bool on = false;
  for (const Ogre::Vector2& p : pixels) {
    float d = 0;
    for (int dy = -2; dy <= 2; ++dy)
      d = std::max(d, Difference(with.at(static_cast<int>(p.x), static_cast<int>(p.y) + dy),
                                 without.at(static_cast<int>(p.x), static_cast<int>(p.y) + dy)));
    const bool now = d > 0.3f;
    if (now && !on) ++dashes;
    on = now;
  }
  return dashes;
}

TEST_F(EarthGridGL, TheTropicsAreDashedAndTheDashesFollowTheirLength) {
  Start();
  CEarth& e = *m_Earth;
  SetColour("EarthGrid.Tropics.Cancer", 255, 255, 0);
  LookAt(23.4378f, 0.0f);  // through the user's camera, which then zooms in
  e.SetZoom(1.0f);
  LookAt(23.4378f, 0.0f);
  std::vector<Ogre::Vector2> pixels;
  for (float lon = -12.0f; lon <= 12.0f; lon += 0.05f) pixels.push_back(Pixel(23.4378f, lon));
  // Plain lighting, then scattering, where the lines draw with materials of
  // their own.
  for (int mode : {1, 3}) {
    e.SetLightingMode(mode);
    e.SetGridVisible(false, false);
    const Picture without = Grab();
    e.SetGridVisible(true, false);
    Set("EarthGrid.Tropics.DashLength", 2.0f);
    const int shortDashes = CountDashes(Grab(), without, pixels);
    Set("EarthGrid.Tropics.DashLength", 6.0f);
    const int longDashes = CountDashes(Grab(), without, pixels);
    EXPECT_GE(shortDashes, 4) << "lighting mode " << mode;
    EXPECT_GE(longDashes, 1) << "lighting mode " << mode;
    // Three times the length: about a third of the dashes.
    EXPECT_NEAR(static_cast<float>(shortDashes) / 3.0f, static_cast<float>(longDashes), 1.5f)
        << shortDashes << " and " << longDashes << " in lighting mode " << mode;
  }
}

TEST_F(EarthGridGL, TheTropicsAreDashedInEveryLightingModeFromTheStart) {
  Start();
  CEarth& e = *m_Earth;
  // The lines as the scene made them: nothing tuned.
  LookAt(23.4378f, 0.0f);  // through the user's camera, which then zooms in
  e.SetZoom(1.0f);
  LookAt(23.4378f, 0.0f);
  std::vector<Ogre::Vector2> pixels;
  for (float lon = -12.0f; lon <= 12.0f; lon += 0.05f) pixels.push_back(Pixel(23.4378f, lon));
  // The dash length of values.txt, never changed here.
  for (int mode : {3, 2, 1}) {
    e.SetLightingMode(mode);
    e.SetGridVisible(false, false);
    const Picture without = Grab();
    e.SetGridVisible(true, false);
    EXPECT_GE(CountDashes(Grab(), without, pixels), 3) << "lighting mode " << mode;
  }
}

// The lines' shade (their dimming by night) reaches the material they draw
// with: when its keys change, and when the lines take another material (as a
// lighting mode gives them one of their own) with the same shade.
TEST_F(EarthGridGL, TheLineShadeReachesTheMaterialTheLinesDrawWith) {
  Start();
  CEarth& e = *m_Earth;
  e.SetLightingMode(2);
  e.SetGridVisible(true, false);
  LookAt(0.0f, 0.0f);
  e.renderOneFrame();
  CEarthGridPart::LineGroup* lines = nullptr;
  for (CEarthGridPart* part : e.m_pGrid->m_Parts) {
    if (dynamic_cast<CTerminatorLine*>(part)) continue;  // the terminator has shades of its own
    for (auto& [name, group] : part->m_Groups)
      if (group.renderable && !group.prime && !lines) lines = &group;
  }
  ASSERT_NE(lines, nullptr);
  auto shade = [](const Ogre::MaterialPtr& m) {
    const Ogre::GpuProgramParametersSharedPtr params = m->getTechnique(0)->getPass(0)->getVertexProgramParameters();
    const Ogre::GpuConstantDefinition* def = params->_findNamedConstantDefinition("v4ShadeColor", false);
    if (!def) return std::vector<float>();
    const float* v = params->getFloatPointer(def->physicalIndex);
    return std::vector<float>(v, v + 4);
  };
  ASSERT_EQ(shade(lines->renderable->getMaterial()).size(), 4u) << "the lines read the shade";

  const std::vector<float> dim = {0.25f, 0.5f, 0.75f, 0.5f};
  const char* const keys[] = {"Color.r", "Color.g", "Color.b", "Strength"};
  for (int i = 0; i < 4; ++i) Set(std::string("Atmosphere.Lighting.GridShade") + keys[i], dim[i]);
  e.renderOneFrame();
  EXPECT_EQ(shade(lines->renderable->getMaterial()), dim);

  // Another material, holding another shade: the next frame gives it the
  // lines' shade.
  Ogre::MaterialPtr own = lines->renderable->getMaterial()->clone("GridLinesOfTheirOwn");
  own->getTechnique(0)->getPass(0)->getVertexProgramParameters()->setNamedConstant(
      "v4ShadeColor", Ogre::Vector4(9.0f, 9.0f, 9.0f, 9.0f));
  // (The material set gives a renderable its material as it is.)
  static_cast<Ogre::SimpleRenderable*>(lines->renderable)->setMaterial(own);
  ASSERT_EQ(shade(own)[0], 9.0f);
  e.renderOneFrame();
  EXPECT_EQ(shade(own), dim);
  EXPECT_EQ(shade(lines->renderable->getMaterial()), dim);
}

TEST_F(EarthGridGL, HidingTheGridWithAFadeLeavesThePrimeLines) {
  Start();
  CEarth& e = *m_Earth;
  SetColour("EarthGrid.Meridians.Prime", 255, 0, 0);
  SetColour("EarthGrid.Meridians.Lines", 0, 0, 255);
  LookAt(10, 10);
  e.SetGridVisible(false, false);
  const Picture without = Grab();
  e.SetGridVisible(true, false);
  Grab();
  // The parts fade out; the prime lines stay on.
  e.m_pGrid->SetVisible(false, true);
  EXPECT_TRUE(e.m_pGrid->IsAnimating());
  g_pFrameClock->Time += 1.0f;
  const Picture faded = Grab();
  EXPECT_FALSE(e.m_pGrid->IsAnimating());
  EXPECT_GT(Mark(faded, without, 5, 0).second, 0.2f) << "the prime meridian stays";
  EXPECT_LT(Mark(faded, without, 5, 15).second, 0.1f) << "the meridian of 15 E is gone";
  EXPECT_LT(Mark(faded, without, 15, 7).second, 0.1f) << "the parallel of 15 N is gone";
}

}  // namespace
