// The grid parts without a render system: line groups collected from a
// scene by whole-name match, the tuned alpha and its limits, fading a part
// out while its prime lines stay, the terminator following the Sun of the
// simulated clock, and the grid surviving a missing scene, height cache and
// font.
#include <gtest/gtest.h>

#include <OgreEntity.h>
#include <OgreLight.h>
#include <OgreManualObject.h>
#include <OgreMesh.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Astro/AstroClock.h"
#include "Engine/TuningControl/TuningControl.h"
#include "app/FrameClock.h"
#include "earth/overlays/EarthGrid.h"
#include "earth/overlays/EarthGridParts.h"
#include "earth/overlays/LineStripWriter.h"
#include "sky/Sun.h"
#include "support/OgreFixtures.h"
#include "support/TempDir.h"

namespace {

// A minimal concrete part: the caller supplies the name pattern, and captions and pick objects do
// nothing, so only line collection, alpha and fading are exercised.
class TestPart : public CEarthGridPart {
 public:
  TestPart(Ogre::SceneManager* sm, CStaticText3D* text, const std::string& regex)
      : CEarthGridPart(sm, text, nullptr) {
    m_Name = "Test";
    m_Regex = regex;
    m_PrimeGroupName = "Prime";
  }
  void BuildCaptions() override {}
  std::vector<Ogre::Vector3> GetCaptionPositions(int) override { return {}; }
  void CreatePickObjects(CObjectPicker*) override {}
  bool IsPrimeGroup(const std::string& name) override { return name == "HG_Test"; }
};

// A frame clock whose time the test sets.
class ClockScope {
 public:
  // The source function always returns 0, and the tests move time by writing Time directly through
  // Set. The global pointer is set for the scope and cleared on destruction, so no later test sees
  // a clock that no longer exists.
  ClockScope() : m_Clock([] { return uint64_t(0); }) { g_pFrameClock = &m_Clock; }
  ~ClockScope() { g_pFrameClock = nullptr; }
  void Set(float t) { m_Clock.Time = t; }

 private:
  CFrameClock m_Clock;
};

class GridParts : public qmtest::OgreHeadlessTest {
 protected:
  void SetUp() override {
    qmtest::OgreHeadlessTest::SetUp();
    m_Text = std::make_unique<CStaticText3D>(ogre().sceneManager(), nullptr, nullptr, "", "StaticText3D");
  }
  // The parts are released before the grid and the text, because each part was given a raw pointer
  // to m_Text. Clearing the astro time source keeps a fixed time set by SunAt from reaching later
  // tests.
  void TearDown() override {
    m_Parts.clear();
    m_Grid.reset();
    m_Text.reset();
    CAstroClock::Instance().SetTimeSource({});
    qmtest::OgreHeadlessTest::TearDown();
  }

  // A line entity whose vertices are the points.
  void AddLine(const std::string& name, const std::vector<Ogre::Vector3>& points) {
    Ogre::SceneManager* sm = ogre().sceneManager();
    Ogre::ManualObject* manual = sm->createManualObject();
    manual->begin("BaseWhite", Ogre::RenderOperation::OT_TRIANGLE_LIST);
    for (const Ogre::Vector3& p : points) manual->position(p);
    // Each run of three consecutive points forms one triangle, so every point is referenced. With
    // fewer than three points, no triangle is added.
    for (uint32_t k = 0; k + 2 < points.size(); ++k) manual->triangle(k, k + 1, k + 2);
    manual->end();
    Ogre::MeshPtr mesh = manual->convertToMesh(name + "Mesh");
    sm->destroyManualObject(manual);
    // The entity takes the given name, and that name is what a part's pattern is matched against.
    sm->getRootSceneNode()->createChildSceneNode()->attachObject(sm->createEntity(name, mesh));
  }

  std::vector<Ogre::Vector3> Circle(float latitude, int n = 8) {
    std::vector<Ogre::Vector3> out;
    for (int k = 0; k < n; ++k) {
      Ogre::Vector3 p;
      // n points at latitude `latitude`, evenly spaced in longitude, on a globe of radius 100.
      out.push_back(LatLongToSpherePoint(p, latitude, 100.0f, 360.0f * k / n));
    }
    return out;
  }

  TestPart* MakePart(const std::string& regex) {
    // m_Parts owns every part made here, so the fixture's TearDown destroys them.
    m_Parts.push_back(std::make_unique<TestPart>(ogre().sceneManager(), m_Text.get(), regex));
    return m_Parts.back().get();
  }

  TuningControl m_Tuning;
  std::unique_ptr<CStaticText3D> m_Text;
  std::vector<std::unique_ptr<TestPart>> m_Parts;
  std::unique_ptr<CEarthGrid> m_Grid;
};

TEST_F(GridParts, GroupsComeFromWholeNameMatchesByTheFirstCapture) {
  AddLine("l_Prime", Circle(0));
  AddLine("l_Lines_1", Circle(15, 5));
  AddLine("l_Lines_2", Circle(30, 6));
  AddLine("xl_Lines_3", Circle(45));  // matches only in part
  AddLine("l_Lines_4x", Circle(45));  // matches only in part
  // The first capture names the group, so l_Prime forms "Prime" while l_Lines_1 and l_Lines_2 both
  // fall into "Lines". The optional numbered suffix is not captured.
  TestPart* part = MakePart("l_([^_]+)(_[0-9]+)?");
  part->CollectGroups(ogre().sceneManager());
  ASSERT_EQ(2u, part->m_Groups.size());
  const CEarthGridPart::LineGroup& lines = part->m_Groups.at("Lines");
  EXPECT_EQ(2u, lines.polylines.size());
  // Closed lines hold one point more than their vertices.
  EXPECT_EQ(5 + 1 + 6 + 1, lines.pointCount);
  EXPECT_EQ(8 + 1, part->m_Groups.at("Prime").pointCount);

  // This pattern has no capture, and the entity still lands in "Lines", as the message on the
  // check below says.
  TestPart* open = MakePart("l_Lines_1");
  // An open line gets no closing point, so the 5-point circle stays at 5.
  open->m_Open = true;
  open->CollectGroups(ogre().sceneManager());
  ASSERT_EQ(1u, open->m_Groups.size());
  EXPECT_EQ(5, open->m_Groups.at("Lines").pointCount) << "without a capture the group is \"Lines\"";
}

TEST_F(GridParts, FilledLinesHoldEveryPointAndCloseTheCircle) {
  AddLine("l_Prime", Circle(0));
  TestPart* part = MakePart("l_([^_]+)");
  part->CollectGroups(ogre().sceneManager());
  part->ListenParameters(&m_Tuning, "EarthGrid.");
  // Collection, listening to the tuning keys and filling run in this order before the renderable
  // is read.
  part->FillRenderables();
  CLineStripRenderable* line = part->m_Groups.at("Prime").renderable;
  ASSERT_NE(nullptr, line);
  Ogre::RenderOperation op;
  line->getRenderOperation(op);
  // The closed 8-point circle has 9 points, and the renderable holds four vertices and four
  // indices for each point, so 36 of each.
  EXPECT_EQ(4u * 9, op.vertexData->vertexCount);
  EXPECT_EQ(4u * 9, op.indexData->indexCount);
}

TEST_F(GridParts, AlphaFollowsTheZoomScaleWithinItsLimits) {
  AddLine("l_Lines_1", Circle(15));
  TestPart* part = MakePart("l_([^_]+)(_[0-9]+)?");
  // Before any key is read the part is fully shown at the neutral scale.
  EXPECT_EQ(1.0f, part->m_ZoomScale);
  EXPECT_EQ(0.0f, part->m_MinAlpha);
  EXPECT_EQ(2.0f, part->m_AlphaPower);
  part->CollectGroups(ogre().sceneManager());
  part->ListenParameters(&m_Tuning, "EarthGrid.");
  // With MaxAlpha 0.9 and AlphaDecrement 0.05, the expectations below fit 0.9 − 0.05 × (scale −
  // 1). That gives 0.8 at scale 3 and 0.4 at scale 11. Scales of 1 or below keep 0.9, and scale 40
  // still gives 0.4, so alpha sinks no lower past that point.
  m_Tuning.SetParameterValue("EarthGrid.Test.Lines.MaxAlpha", 0.9f);
  m_Tuning.SetParameterValue("EarthGrid.Test.Lines.AlphaDecrement", 0.05f);
  struct Case {
    float scale, alpha;
  };
  for (const Case& c : {Case{0.3f, 0.9f}, Case{1.0f, 0.9f}, Case{3.0f, 0.8f}, Case{11.0f, 0.4f},
                        Case{40.0f, 0.4f}}) {
    part->SetScale(c.scale);
    EXPECT_NEAR(c.alpha, part->m_Groups.at("Lines").alpha, 1e-5f) << c.scale;
  }
}

TEST_F(GridParts, TunedLimitsGiveNoInfinities) {
  ClockScope clock;
  AddLine("l_Lines_1", Circle(15));
  TestPart* part = MakePart("l_([^_]+)(_[0-9]+)?");
  part->CollectGroups(ogre().sceneManager());
  part->ListenParameters(&m_Tuning, "EarthGrid.");
  // MinAlpha tuned to 1 and a duration of 0 are the limits tried here. The checks are that
  // MinAlpha is held below 1 and that every derived value stays finite.
  m_Tuning.SetParameterValue("EarthGrid.Test.MinAlpha", 1.0f);
  m_Tuning.SetParameterValue("EarthGrid.Test.AnimationDuration", 0.0f);
  EXPECT_LT(part->m_MinAlpha, 1.0f);
  clock.Set(5.0f);
  // The hide is animated but has no length, so the first Update at time 5 must already finish it.
  part->SetVisible(false, true);
  part->Update(nullptr);
  EXPECT_FALSE(part->m_Visible) << "a fade of no length ends at once";
  EXPECT_FALSE(part->IsFading());
  EXPECT_TRUE(std::isfinite(part->m_FadeValue));
  EXPECT_TRUE(std::isfinite(part->m_Groups.at("Lines").alpha));
}

TEST_F(GridParts, HidingAnimatedKeepsLinesUntilTheFadeEndsThenOnlyThePrimeLines) {
  ClockScope clock;
  AddLine("l_Prime", Circle(0));
  AddLine("l_Lines_1", Circle(15));
  TestPart* part = MakePart("l_([^_]+)(_[0-9]+)?");
  part->CollectGroups(ogre().sceneManager());
  part->ListenParameters(&m_Tuning, "EarthGrid.");
  part->FillRenderables();
  clock.Set(10.0f);
  // The prime lines are kept shown without animation, while the rest of the part fades out from
  // time 10.
  part->SetPrimeLinesVisible(true, false);
  part->SetVisible(false, true);
  Ogre::MovableObject* prime = part->m_Groups.at("Prime").renderable;
  Ogre::MovableObject* lines = part->m_Groups.at("Lines").renderable;

  clock.Set(10.15f);  // half of the default 0.3 s
  part->Update(nullptr);
  EXPECT_TRUE(lines->getVisible());
  EXPECT_TRUE(part->m_Visible);
  // Halfway through the 0.3 s fade, the lines are at about half alpha while the prime group stays
  // fully opaque.
  EXPECT_NEAR(0.5f, part->m_Groups.at("Lines").alpha, 0.02f);
  EXPECT_NEAR(1.0f, part->m_Groups.at("Prime").alpha, 1e-5f);

  // 10.31 is just past the fade's end at 10.3. The part is then hidden, the ordinary lines are
  // switched off and only the prime lines remain visible.
  clock.Set(10.31f);
  part->Update(nullptr);
  EXPECT_FALSE(part->m_Visible);
  EXPECT_FALSE(lines->getVisible());
  EXPECT_TRUE(prime->getVisible());
  EXPECT_NEAR(0.0f, part->m_Groups.at("Lines").alpha, 1e-5f);
}

TEST_F(GridParts, AFadeStartedAtTimeZeroCountsAsAnimating) {
  ClockScope clock;
  clock.Set(0.0f);
  m_Grid = std::make_unique<CEarthGrid>(ogre().sceneManager(), nullptr);
  EXPECT_FALSE(m_Grid->IsAnimating());
  // A fade that starts at time 0 must still count as running.
  m_Grid->SetVisible(false, true);
  EXPECT_TRUE(m_Grid->IsAnimating());
  EXPECT_TRUE(m_Grid->m_pText->m_bVisible == false) << "the shared captions go at once";
}

TEST_F(GridParts, AGridWithoutSceneCacheOrFontWritesNoCacheAndNoCaptions) {
  TempDir dir;
  std::filesystem::create_directory(dir / "Resources");
  // The working directory is restored right after Init, before any check could leave this test
  // early in the temporary folder. The empty Resources folder means no height cache is found, and
  // the check below confirms none is written.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  m_Grid = std::make_unique<CEarthGrid>(ogre().sceneManager(), nullptr);
  m_Grid->Init(&m_Tuning, "EarthGrid.", nullptr);
  std::filesystem::current_path(before);
  EXPECT_TRUE(m_Grid->m_Initialised);
  EXPECT_FALSE(std::filesystem::exists(dir / "Resources/GridHeightMap.bin"));
  // No scene lines exist, so no part has line groups, and this message is what reaches the log.
  EXPECT_TRUE(ogre().log().contains(
      "virtual void CEarthGridPart::CreateMaterial(): No line groups defined."));
  for (CEarthGridPart* part : m_Grid->m_Parts) {
    EXPECT_TRUE(part->m_Captions.empty()) << part->m_Name;
    // A caption point where the raster has no surface lies on the globe.
    EXPECT_EQ(part->m_EarthRadius, part->SurfaceRadius(45, 45)) << part->m_Name;
  }
  // Parts added after the start are not taken.
  const size_t count = m_Grid->m_Parts.size();
  // The late part lives only on this stack frame. The grid, already initialised, must not take it
  // into m_Parts.
  TestPart late(ogre().sceneManager(), m_Text.get(), "");
  m_Grid->AddPart(&late);
  EXPECT_EQ(count, m_Grid->m_Parts.size());
}

TEST_F(GridParts, APartIsAddedOnce) {
  m_Grid = std::make_unique<CEarthGrid>(ogre().sceneManager(), nullptr);
  // The grid starts with six parts of its own, and adding one of them a second time leaves the
  // count unchanged.
  EXPECT_EQ(6u, m_Grid->m_Parts.size());
  CEarthGridPart* first = m_Grid->m_Parts.front();
  m_Grid->AddPart(first);
  EXPECT_EQ(6u, m_Grid->m_Parts.size());
}

TEST_F(GridParts, TheDateLineIsPickedNearItsSegmentsOnlyWhileShown) {
  // A line from north to south along longitude 180, on a globe of radius 100.
  std::vector<Ogre::Vector3> line;
  // Nine points from latitude 80 down to −80, every 20 degrees, all on longitude 180.
  for (float lat = 80; lat >= -80; lat -= 20) {
    Ogre::Vector3 p;
    line.push_back(LatLongToSpherePoint(p, lat, 100.0f, 180.0f));
  }
  AddLine("IDL", line);
  CInternationalDateLine idl(ogre().sceneManager(), m_Text.get(), nullptr);
  idl.CollectGroups(ogre().sceneManager());
  ASSERT_EQ(1u, idl.m_Groups.count("Lines"));
  idl.m_EarthRadius = 100.0f;
  idl.m_ZoomScale = 0.05f;  // picks within 5 units
  auto rayTo = [](float latitude, float longitude) {
    Ogre::Vector3 target;
    LatLongToSpherePoint(target, latitude, 100.0f, longitude);
    // The ray starts at four times the target point and heads toward the centre. It therefore
    // reaches the globe's surface after 400 − 100 = 300 units, which is the distance the hits must
    // report.
    return Ogre::Ray(target * 4.0f, -target.normalisedCopy());
  };
  struct Case {
    float latitude, longitude;
    bool hit;
  };
  // 1 degree is 1.75 units here.
  for (const Case& c : {Case{10, 180, true}, Case{10, 182, true}, Case{10, 183.5f, false},
                        Case{-70, 178, true}, Case{-81, 180, true}, Case{-84, 180, false}, Case{0, 0, false}}) {
    const auto result = idl.IntersectRay(rayTo(c.latitude, c.longitude), "");
    EXPECT_EQ(c.hit, result.first) << c.latitude << ", " << c.longitude;
    if (result.first) EXPECT_NEAR(300.0f, result.second, 1.0f);
  }
  // The globe behind the ray's origin is not hit: a ray from beyond the
  // line pointing away from the globe picks nothing.
  const Ogre::Ray onward = rayTo(10, 180);
  // The reversed ray starts 300 units above the line and points away from the globe, so nothing
  // lies ahead of it.
  EXPECT_FALSE(idl.IntersectRay(Ogre::Ray(onward.getOrigin(), -onward.getDirection()), "").first);
  // A hidden part is not picked, unless its prime lines are still shown.
  idl.SetVisible(false, false);
  EXPECT_FALSE(idl.IntersectRay(rayTo(10, 180), "").first);
  idl.m_PrimeLinesVisible = true;
  EXPECT_TRUE(idl.IntersectRay(rayTo(10, 180), "").first);
}

// ---- the terminator -------------------------------------------------------------------

class Terminator : public GridParts {
 protected:
  void SetUp() override {
    GridParts::SetUp();
    Ogre::SceneManager* sm = ogre().sceneManager();
    // The Sun's billboard node and its light, as the sky scene has them.
    Ogre::ManualObject* manual = sm->createManualObject();
    manual->begin("BaseWhite", Ogre::RenderOperation::OT_TRIANGLE_LIST);
    manual->position(0, 0, 0);
    manual->position(1, 0, 0);
    manual->position(0, 1, 0);
    manual->triangle(0, 1, 2);
    manual->end();
    Ogre::MeshPtr mesh = manual->convertToMesh("SunMesh");
    sm->destroyManualObject(manual);
    // The node and entity named bb2_Sun01 and the light named "Sun" are the names the sky scene
    // uses for the Sun.
    sm->getRootSceneNode()->createChildSceneNode("bb2_Sun01")->attachObject(sm->createEntity("bb2_Sun01", mesh));
    sm->getRootSceneNode()->createChildSceneNode()->attachObject(sm->createLight("Sun"));
    m_Line = std::make_unique<CTerminatorLine>(sm, m_Text.get(), nullptr);
    // Called without a scene manager. The tests afterwards read this part's "Line" group.
    m_Line->CollectGroups(nullptr);
  }
  void TearDown() override {
    // The line and the Sun go before the base TearDown destroys the scene and the text they use.
    m_Line.reset();
    m_Sun.reset();
    GridParts::TearDown();
  }

  // The Sun of the simulated clock at the UTC time (100 ns since 1601).
  Ogre::Vector3 SunAt(int64_t ticks) {
    // The astro clock is fixed at the given tick count, so the Sun's position depends only on it.
    CAstroClock::Instance().SetTimeSource([ticks] { return ticks; });
    m_Sun = std::make_unique<CSun>();  // owns the light from here on
    m_Sun->Init(ogre().sceneManager(), &m_Tuning);
    // One Update is needed before GetDirection reflects the fixed time.
    m_Sun->Update(nullptr, 1.0f);
    return m_Sun->GetDirection();
  }

  // The circle's points on the globe, as longitude and latitude.
  std::vector<std::pair<float, float>> Points() {
    std::vector<std::pair<float, float>> out;
    for (const Ogre::Vector3& p : m_Line->m_Groups.at("Line").polylines.front()) {
      // Each local point is rotated into the world by the node's orientation. Longitude is
      // atan2(x, −y) and latitude is the arcsine of z over the length. For example, (0, −1, 0)
      // gives longitude 0 and (1, 0, 0) gives longitude 90.
      const Ogre::Vector3 world = m_Line->m_pNode->getOrientation() * p;
      out.push_back({Ogre::Math::RadiansToDegrees(std::atan2(world.x, -world.y)),
                     Ogre::Math::RadiansToDegrees(std::asin(world.z / world.length()))});
    }
    return out;
  }

  static float LongitudeGap(float a, float b) {
    // Gives the gap between two longitudes in the range 0 to 180. For 350 and 10, fmod gives 340,
    // which is more than 180, so the gap is 20.
    float d = std::fmod(std::fabs(a - b), 360.0f);
    return d > 180.0f ? 360.0f - d : d;
  }

  std::unique_ptr<CTerminatorLine> m_Line;
  std::unique_ptr<CSun> m_Sun;
};

TEST_F(Terminator, AtTheJuneSolsticeItTouchesTheArcticCircleAtTheAntisolarMeridian) {
  const Ogre::Vector3 sun = SunAt(134265038400000000LL);  // 2026-06-21 08:24 UTC
  const float sunLongitude = Ogre::Math::RadiansToDegrees(std::atan2(sun.x, -sun.y));
  const float sunLatitude = Ogre::Math::RadiansToDegrees(std::asin(sun.z));
  // The Sun at latitude 23.44 puts the terminator's northernmost point at 90 − 23.44 = 66.56 on
  // the antisolar meridian, and its southernmost point at −66.56 on the Sun's meridian.
  ASSERT_NEAR(23.44f, sunLatitude, 0.05f);
  m_Line->Update(nullptr);
  const auto points = Points();
  const auto north = *std::max_element(points.begin(), points.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
  const auto south = *std::min_element(points.begin(), points.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
  EXPECT_NEAR(66.56f, north.second, 1.0f);
  EXPECT_LT(LongitudeGap(north.first, sunLongitude + 180.0f), 1.0f);
  EXPECT_NEAR(-66.56f, south.second, 1.0f);
  EXPECT_LT(LongitudeGap(south.first, sunLongitude), 1.0f);
  // Every point of the circle is 90 degrees from the Sun.
  for (const Ogre::Vector3& p : m_Line->m_Groups.at("Line").polylines.front())
    ASSERT_NEAR(0.0f, (m_Line->m_pNode->getOrientation() * p).normalisedCopy().dotProduct(sun), 1e-4f);
}

TEST_F(Terminator, AtTheMarchEquinoxItRunsThroughThePoles) {
  const Ogre::Vector3 sun = SunAt(134184915600000000LL);  // 2026-03-20 14:46 UTC
  const float sunLongitude = Ogre::Math::RadiansToDegrees(std::atan2(sun.x, -sun.y));
  m_Line->Update(nullptr);
  const auto points = Points();
  float north = -90, south = 90;
  std::vector<float> crossings;
  for (size_t k = 0; k < points.size(); ++k) {
    north = std::max(north, points[k].second);
    south = std::min(south, points[k].second);
    const auto& a = points[k];
    const auto& b = points[(k + 1) % points.size()];
    // Consecutive points on opposite sides of the equator bracket a crossing. t is where latitude
    // reaches 0, so latitudes 2 and −1 give t = 2/3.
    if ((a.second < 0) != (b.second < 0)) {
      const float t = a.second / (a.second - b.second);
      float lonB = b.first;
      // The second longitude is moved by 360 when the pair straddles the seam. With a at 179 and b
      // at −179, b becomes 181 and the crossing lands near 180 rather than near 0.
      if (lonB - a.first > 180) lonB -= 360;
      if (a.first - lonB > 180) lonB += 360;
      crossings.push_back(a.first + t * (lonB - a.first));
    }
  }
  EXPECT_GT(north, 89.0f);
  EXPECT_LT(south, -89.0f);
  ASSERT_EQ(2u, crossings.size());
  // At the equinox the circle meets the equator exactly twice, each time 90 degrees from the Sun's
  // longitude.
  for (float lon : crossings) EXPECT_NEAR(90.0f, LongitudeGap(lon, sunLongitude), 1.0f) << lon;
}

TEST_F(Terminator, ASunOverAPoleKeepsThePreviousOrientation) {
  Ogre::Light* light = ogre().sceneManager()->getLight("Sun");
  // The light first points along +X, which gives a well-defined orientation for the circle.
  light->getParentSceneNode()->setDirection(Ogre::Vector3(1, 0, 0), Ogre::Node::TS_WORLD,
                                            Ogre::Vector3::NEGATIVE_UNIT_Z);
  m_Line->Update(nullptr);
  const Ogre::Quaternion before = m_Line->m_pNode->getOrientation();
  // Pointing along −Z puts the Sun over a pole. The orientation must then stay as it was and
  // contain no NaN.
  light->getParentSceneNode()->setDirection(Ogre::Vector3(0, 0, -1), Ogre::Node::TS_WORLD,
                                            Ogre::Vector3::NEGATIVE_UNIT_Z);
  m_Line->Update(nullptr);
  const Ogre::Quaternion after = m_Line->m_pNode->getOrientation();
  EXPECT_TRUE(after.equals(before, Ogre::Radian(1e-5f)));
  EXPECT_FALSE(after.isNaN());
}

TEST_F(Terminator, WithoutASunNothingTurnsAndNothingThrows) {
  // With the light gone, Update and BuildCaptions must neither throw nor turn the node away from
  // identity.
  ogre().sceneManager()->destroyLight("Sun");
  EXPECT_NO_THROW(m_Line->Update(nullptr));
  EXPECT_NO_THROW(m_Line->BuildCaptions());
  EXPECT_TRUE(m_Line->m_pNode->getOrientation().equals(Ogre::Quaternion::IDENTITY, Ogre::Radian(1e-6f)));
}

TEST_F(Terminator, ARayNearTheCirclePicksItOnlyWhileItIsShown) {
  ogre().sceneManager()->getLight("Sun")->getParentSceneNode()->setDirection(
      Ogre::Vector3(0, -1, 0), Ogre::Node::TS_WORLD, Ogre::Vector3::NEGATIVE_UNIT_Z);
  m_Line->Update(nullptr);
  // The tests below rely on the pick width given by a zoom scale of 1.
  m_Line->SetScale(1.0f);
  const float r = m_Line->m_EarthRadius;
  auto rayTo = [&](float latitude, float longitude) {
    Ogre::Vector3 target;
    LatLongToSpherePoint(target, latitude, r, longitude);
    // Each ray starts at three times the target point on the globe and heads straight at the
    // centre.
    return Ogre::Ray(target * 3.0f, -target.normalisedCopy());
  };
  // The light along -Y (the Sun over latitude 0, longitude 180): the
  // terminator is the great circle
  // through the poles at longitudes 90 and 270.
  EXPECT_TRUE(m_Line->IntersectRay(rayTo(20, 90), "Line").first);
  EXPECT_TRUE(m_Line->IntersectRay(rayTo(-40, 270.1f), "Line").first);
  // Five degrees off the circle lies outside the pick width, while a tenth of a degree is within
  // it.
  EXPECT_FALSE(m_Line->IntersectRay(rayTo(20, 95), "Line").first);
  // Nor from beyond the circle pointing away from the globe.
  const Ogre::Ray onward = rayTo(20, 90);
  // The reversed ray points away from the globe, so it crosses neither the globe nor the circle.
  EXPECT_FALSE(m_Line->IntersectRay(Ogre::Ray(onward.getOrigin(), -onward.getDirection()), "Line").first);
  // Hidden, the circle is not picked, until its prime lines are marked visible again.
  m_Line->SetVisible(false, false);
  EXPECT_FALSE(m_Line->IntersectRay(rayTo(20, 90), "Line").first);
  m_Line->m_PrimeLinesVisible = true;
  EXPECT_TRUE(m_Line->IntersectRay(rayTo(20, 90), "Line").first);
}

}  // namespace
