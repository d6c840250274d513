// The place-name groups without a render system: neighbours, the zoom
// fades and cover factors, the covering test, the points and the tuning of
// the captions.
#include <gtest/gtest.h>

#include <OgreBillboard.h>
#include <OgreBillboardSet.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <cmath>
#include <memory>

#include "Engine/Fonts/TextTestFont.h"
#include "Engine/Power/FakeFrameClock.h"
#include "Engine/TuningControl/TuningControl.h"
#include "earth/environment/Weather.h"
#include "earth/overlays/EarthObjectsGroup.h"
#include "earth/overlays/EarthText.h"

namespace {

constexpr float kRadius = 18531.689f;

Ogre::Vector3 At(float latitudeDegrees, float longitudeDegrees) {
  const float lat = Ogre::Math::DegreesToRadians(latitudeDegrees);
  const float lon = Ogre::Math::DegreesToRadians(longitudeDegrees);
  return Ogre::Vector3(std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)) * kRadius;
}

EarthObject Place(int id, const Ogre::Vector3& position, float size = 0.5f, const std::string& key = "") {
  EarthObject o;
  o.id = id;
  o.position = position;
  o.size = size;
  o.hasCaption = true;
  o.key = key.empty() ? "Place " + std::to_string(id) : key;
  o.label = L"AV";
  return o;
}

// A caption rectangle of the last layout, as the group keeps it.
void Shown(EarthObject& o, float left, float top, float width, float height) {
  o.colour = Ogre::ColourValue(left, top, width, height);
  o.captionShown = true;
  o.inView = 1;
}

class CountingCover : public CEarthObjectsGroup::CCoveringObject {
 public:
  explicit CountingCover(bool covers) : m_Covers(covers) {}
  bool IsCovering(const Ogre::Vector4&) override {
    ++calls;
    return m_Covers;
  }
  int calls = 0;

 private:
  bool m_Covers;
};

class ObjectsGroupTest : public TextFontTest<CEarthText> {
 protected:
  void SetUp() override { SetUpWithMaterial("EarthText"); }
  TuningControl tuning;
};

TEST_F(ObjectsGroupTest, NeighboursLieWithinFiveDegreesAndStayValid) {
  CEarthObjectsGroup a, b;
  EarthObject centre = Place(1, At(0, 0));
  a.AddObject(centre);
  EarthObject near = Place(2, At(4.9f, 0)), far = Place(3, At(5.1f, 0)), sky = Place(4, Ogre::Vector3::ZERO);
  b.AddObject(near);
  b.AddObject(far);
  b.AddObject(sky);
  a.FindNeighbours(a);  // a place is not its own neighbour
  a.FindNeighbours(b);
  ASSERT_EQ(a.m_Objects[0].neighbours.size(), 2u);
  EXPECT_EQ(a.m_Objects[0].neighbours[0], &b.m_Objects[0]);
  EXPECT_EQ(a.m_Objects[0].neighbours[1], &b.m_Objects[2]);  // a point at the centre neighbours all
  // Places added to the other group later leave the lists pointing at the
  // same records.
  for (int i = 0; i < 2000; ++i) {
    EarthObject more = Place(100 + i, At(-60, static_cast<float>(i % 360)));
    b.AddObject(more);
  }
  EXPECT_EQ(a.m_Objects[0].neighbours[0], &b.m_Objects[0]);
  EXPECT_EQ(a.m_Objects[0].neighbours[0]->id, 2);
  EXPECT_EQ(a.m_Objects[0].neighbours[0]->group, &b);
  EXPECT_EQ(b.FindObject(3), &b.m_Objects[1]);
  EXPECT_EQ(b.FindObject(99), nullptr);
}

TEST_F(ObjectsGroupTest, ZoomFadesWithAndWithoutTuning) {
  CEarthObjectsGroup group;
  group.Init("City", &tuning);
  // Without its keys the fade is a step, never a division of 0 by 0.
  for (float zoom : {-1.0f, 0.0f, 0.5f, 1.0f}) {
    group.UpdateCoverage(zoom, nullptr, false, false, false);
    EXPECT_TRUE(std::isfinite(group.m_Fade1)) << zoom;
    EXPECT_TRUE(std::isfinite(group.m_Fade2)) << zoom;
    EXPECT_TRUE(std::isfinite(group.m_CoverAlphaTarget)) << zoom;
  }
  tuning.SetParameterValue("Objects.City.Scale.StartDisappearing", -0.5f);
  tuning.SetParameterValue("Objects.City.Scale.EndDisappearing", -0.9f);
  struct Case {
    float zoom, fade, coverTarget;
  };
  // Cover target: 0.25 up to zoom 0.5, 1 from 0.85, linear between.
  for (const Case& c : {Case{-1, 1, 0.25f}, Case{0.5f, 1, 0.25f}, Case{0.7f, 0.5f, 0.25f + 0.75f * 0.2f / 0.35f},
                        Case{0.9f, 0, 1}, Case{1, 0, 1}}) {
    group.UpdateCoverage(c.zoom, nullptr, false, false, false);
    EXPECT_NEAR(group.m_Fade1, c.fade, 1e-5f) << c.zoom;
    EXPECT_NEAR(group.m_CoverAlphaTarget, c.coverTarget, 1e-5f) << c.zoom;
  }
}

TEST_F(ObjectsGroupTest, CoveredCaptionsDimAtOnceOrStepByStep) {
  FakeFrameClock clock;
  CEarthObjectsGroup group;
  group.Init("City", &tuning);
  EarthObject big = Place(1, At(0, 0), 0.9f), small = Place(2, At(1, 0), 0.1f);
  group.AddObject(big);
  group.AddObject(small);
  group.FindNeighbours(group);
  EarthObject& b = group.m_Objects[0];
  EarthObject& s = group.m_Objects[1];
  Shown(b, 100, 100, 80, 20);
  Shown(s, 150, 110, 80, 20);  // overlaps the big one's caption
  b.pointAlpha = s.pointAlpha = 1;
  // Not animated: the covered caption reaches the cover target at once.
  EXPECT_EQ(group.UpdateCoverage(0, nullptr, false, true, false), 1);
  EXPECT_FALSE(b.pointCovered);  // a larger place yields to no smaller one
  EXPECT_TRUE(s.pointCovered);
  EXPECT_FLOAT_EQ(s.pointAlpha, 0.25f);
  EXPECT_FLOAT_EQ(b.pointAlpha, 1);
  // Animated at 60 frames a second with speed 5: a twelfth of the way.
  s.pointAlpha = 1;
  clock.Frame(1000 / 60);
  const float step = clock.clock().Delta * 5;
  EXPECT_EQ(group.UpdateCoverage(0, nullptr, false, true, true), 0);
  EXPECT_NEAR(s.pointAlpha, 1 - step * 0.75f, 1e-5f);
  // Places of one size cover each other (the first is tested first and is
  // covered; the second then yields to no covered place).
  s.size = b.size;
  s.pointCovered = false;
  group.UpdateCoverage(0, nullptr, false, true, false);
  EXPECT_TRUE(b.pointCovered);
  EXPECT_FALSE(s.pointCovered);
  // Out of view nothing is tested and the caption is whole.
  b.inView = 0;
  group.UpdateCoverage(0, nullptr, false, true, false);
  EXPECT_FLOAT_EQ(b.pointAlpha, 1);
}

TEST_F(ObjectsGroupTest, ALaterGroupCoversRegardlessOfSize) {
  CEarthObjectsGroup cities, countries;
  EarthObject city = Place(1, At(0, 0), 0.9f), country = Place(2, At(1, 0), 0.1f);
  cities.AddObject(city);
  countries.AddObject(country);
  cities.FindNeighbours(cities);
  cities.FindNeighbours(countries);
  countries.FindNeighbours(countries);
  Shown(cities.m_Objects[0], 0, 0, 50, 20);
  Shown(countries.m_Objects[0], 40, 10, 50, 20);
  EXPECT_TRUE(cities.IsCovered(cities.m_Objects[0], false).first);
  EXPECT_FALSE(countries.IsCovered(countries.m_Objects[0], false).first);
  // Touching edges do not overlap.
  Shown(countries.m_Objects[0], 50, 0, 50, 20);
  EXPECT_FALSE(cities.IsCovered(cities.m_Objects[0], false).first);
  // A hidden or covered neighbour hides nothing.
  Shown(countries.m_Objects[0], 40, 10, 50, 20);
  countries.m_Objects[0].pointCovered = true;
  EXPECT_FALSE(cities.IsCovered(cities.m_Objects[0], false).first);
}

// The weather beside a caption yields to a neighbour's caption on its own:
// the caption may stay bright while its symbol and temperature dim.
TEST_F(ObjectsGroupTest, ANeighboursCaptionCoversTheWeatherBesideACaption) {
  Ogre::MaterialManager::getSingleton().create("Weather", "General");
  CWeather weather(ogre().sceneManager(), &font, &tuning);
  WeatherPlace place;
  place.weatherID = 42;
  weather.AddPlace(&place);
  weather.m_Weather[42] = WeatherInfo{20.0f, 0.0f, false, false, false};
  weather.RebuildLayers();  // the place shows the current data (report 0)
  place.iconRect = Ogre::Vector4(60, 0, 30, 20);

  CEarthObjectsGroup cities;
  cities.m_pWeather = &weather;
  EarthObject city = Place(1, At(0, 0), 0.9f), other = Place(2, At(1, 0), 0.9f);
  city.weatherPlace = &place;
  cities.AddObject(city);
  cities.AddObject(other);
  cities.FindNeighbours(cities);
  EarthObject& a = cities.m_Objects[0];
  Shown(a, 0, 0, 50, 20);
  Shown(cities.m_Objects[1], 70, 5, 50, 20);  // over the symbol, clear of the caption
  a.pointAlpha = a.captionAlpha = 1;
  EXPECT_EQ(cities.IsCovered(a, true), std::make_pair(false, true));
  EXPECT_EQ(cities.IsCovered(a, false), std::make_pair(false, false)) << "weather not shown";
  // Counted as a change, and the weather's alpha drops to the target.
  EXPECT_EQ(cities.UpdateCoverage(0, nullptr, true, true, false), 1);
  EXPECT_FLOAT_EQ(a.captionAlpha, 0.25f);
  EXPECT_FLOAT_EQ(a.pointAlpha, 1.0f);
  // A place without current data has no symbol to cover.
  place.serial = -1;
  EXPECT_EQ(cities.IsCovered(a, true), std::make_pair(false, false));
}

TEST_F(ObjectsGroupTest, ExpiredCoveringObjectsLeaveWithoutSkippingTheNext) {
  CEarthObjectsGroup group;
  EarthObject place = Place(1, At(0, 0));
  group.AddObject(place);
  Shown(group.m_Objects[0], 0, 0, 10, 10);
  auto gone = std::make_shared<CountingCover>(true);
  auto live = std::make_shared<CountingCover>(false);
  group.AddCoveringObject(gone);
  group.AddCoveringObject(live);
  gone.reset();
  EXPECT_FALSE(group.IsCovered(group.m_Objects[0], false).first);
  EXPECT_EQ(live->calls, 1);
  EXPECT_EQ(group.m_CoveringObjects.size(), 1u);
  auto covering = std::make_shared<CountingCover>(true);
  group.AddCoveringObject(covering);
  EXPECT_TRUE(group.IsCovered(group.m_Objects[0], false).first);
}

TEST_F(ObjectsGroupTest, PointsShareOneMaterialPerAtlas) {
  Ogre::MaterialPtr points = Ogre::MaterialManager::getSingleton().create("Points", "General");
  points->getTechnique(0)->getPass(0)->createTextureUnitState("Points01.tga");
  const float rect[4] = {0.75f, 0.75f, 1, 1};
  CEarthObjectsGroup first, second, none;
  first.CreatePoints(ogre().sceneManager(), rect, 1);
  Ogre::MaterialPtr clone = Ogre::MaterialManager::getSingleton().getByName("bb2_Points 01");
  ASSERT_TRUE(clone);
  clone->getTechnique(0)->getPass(0)->setName("marked");
  second.CreatePoints(ogre().sceneManager(), rect, 1);  // reuses the clone
  EXPECT_EQ(clone->getTechnique(0)->getPass(0)->getName(), "marked");
  EXPECT_EQ(clone->getTechnique(0)->getPass(0)->getTextureUnitState(0)->getTextureName(), "Points01.tga");
  EXPECT_FALSE(clone->getTechnique(0)->getPass(0)->getDepthCheckEnabled());
  EXPECT_EQ(first.m_pPoints->getRenderQueueGroup(), 55);
  EXPECT_EQ(first.m_pPoints->getMaterialName(), "bb2_Points 01");
  none.CreatePoints(nullptr, rect, 2);
  EXPECT_EQ(none.m_pPoints, nullptr);

  EarthObject a = Place(1, At(10, 10)), b = Place(2, At(10, 10));
  const EarthObject& withPoint = first.AddObject(a);
  const EarthObject& without = none.AddObject(b);
  EXPECT_TRUE(withPoint.hasPoint);
  EXPECT_NE(withPoint.billboard, nullptr);
  EXPECT_EQ(withPoint.displayPosition, withPoint.position);
  EXPECT_FALSE(without.hasPoint);
  EXPECT_EQ(without.billboard, nullptr);
  first.ClearPoints();
  EXPECT_EQ(first.m_pPoints->getNumBillboards(), 0u);
  EXPECT_TRUE(first.m_Objects[0].hasPoint);
  points.reset();
  clone.reset();
}

// The height reduction scales each place's height over the base radius and
// moves its point with it; factor 1 gives the places back.
TEST_F(ObjectsGroupTest, HeightReductionMovesTheDisplayedPointsAndTheirBillboards) {
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  Ogre::MaterialPtr points = materials.getByName("Points", "General");
  if (!points) {
    points = materials.create("Points", "General");
    points->getTechnique(0)->getPass(0)->createTextureUnitState("Points01.tga");
  }
  const float rect[4] = {0, 0, 1, 1};
  CEarthObjectsGroup group;
  group.CreatePoints(ogre().sceneManager(), rect, 1);
  group.m_EarthRadius = kRadius;
  EarthObject high = Place(1, At(30, 40) * 1.1f), low = Place(2, At(-20, 100)), centre = Place(3, Ogre::Vector3::ZERO);
  group.AddObject(high);
  group.AddObject(low);
  group.AddObject(centre);

  struct Case {
    float factor;
    float height;  // the first place's displayed height over the base radius
  };
  for (const Case& c : {Case{0.3f, 0.03f}, Case{0.0f, 0.0f}, Case{1.0f, 0.1f}}) {
    group.SetHeightReduction(c.factor);
    EXPECT_FLOAT_EQ(group.m_HeightReduction, c.factor);
    const EarthObject& h = group.m_Objects[0];
    EXPECT_NEAR(h.displayPosition.length(), kRadius * (1.0f + c.height), 0.5f) << c.factor;
    EXPECT_LT(h.displayPosition.normalisedCopy().angleBetween(h.position.normalisedCopy()).valueDegrees(), 1e-3f);
    ASSERT_NE(h.billboard, nullptr);
    EXPECT_LT(h.billboard->getPosition().distance(h.displayPosition), 1e-3f);
    // A place on the base sphere stays where it is; one at the centre too.
    EXPECT_LT(group.m_Objects[1].displayPosition.distance(group.m_Objects[1].position), 0.05f) << c.factor;
    EXPECT_EQ(group.m_Objects[2].displayPosition, Ogre::Vector3::ZERO);
  }
  points.reset();
}

TEST_F(ObjectsGroupTest, CaptionsFollowTheirTuning) {
  ogre().sceneManager();  // the scene the captions go to
  CEarthObjectsGroup group;
  group.m_pFont = &font;
  EarthObject plain = Place(1, At(0, 0), 0.5f, "Plain");
  EarthObject own = Place(2, At(20, 0), 0.5f, "Cape St. Vincent");
  EarthObject off = Place(3, At(40, 0));
  off.hasCaption = false;
  group.AddObject(plain);
  group.AddObject(own);
  group.AddObject(off);
  tuning.GetOrCreateParameter("Objects.Cape.Captions.Cape_St__Vincent.UseIndividualParameters", 1);
  tuning.GetOrCreateParameter("Objects.Cape.Name.ColorGeo.r", 255);
  group.Init("Cape", &tuning);
  group.RebuildCaptions("EarthText");
  ASSERT_NE(group.m_pCaptions, nullptr);
  EXPECT_TRUE(group.m_Objects[1].individualParameters);
  EXPECT_FALSE(group.m_Objects[0].individualParameters);
  EXPECT_TRUE(tuning.HasParameter("Objects.Cape.Captions.Cape_St__Vincent.Name.Size.Max"));
  EXPECT_EQ(group.m_Objects[2].captionID.first, -1);  // no caption
  EXPECT_EQ(group.m_pCaptions->m_Batches[0].m_Count, 2);
  // A colour change makes new batches; the outline colour only recolours.
  CEarthText* before = group.m_pCaptions;
  tuning.SetParameterValue("Objects.ShadowColor.g", 128);
  EXPECT_EQ(group.m_pCaptions, before);
  EXPECT_FLOAT_EQ(group.m_ShadowColour.g, 128 / 255.0f);
  tuning.SetParameterValue("Objects.Cape.Name.ColorGeo.r", 100);
  EXPECT_FLOAT_EQ(group.m_NameColour.r, 100 / 255.0f);
  EXPECT_EQ(group.m_pCaptions->m_Batches.size(), 1u);
  EXPECT_EQ(group.m_pCaptions->m_Batches[0].m_Count, 2);
  // Without a font there are no captions.
  CEarthObjectsGroup bare;
  EarthObject p = Place(4, At(0, 0));
  bare.AddObject(p);
  bare.RebuildCaptions("EarthText");
  EXPECT_EQ(bare.m_pCaptions, nullptr);
}

TEST(LinearShare, ClampsAndStepsOverAZeroSpan) {
  struct Case {
    float value, from, to, share;
  };
  for (const Case& c : {Case{0.5f, 0, 1, 0.5f}, Case{-1, 0, 1, 0}, Case{2, 0, 1, 1}, Case{0, 1, 0, 1},
                        Case{0.25f, 1, 0, 0.75f}, Case{0, 0, 0, 1}, Case{-0.1f, 0, 0, 0}}) {
    EXPECT_FLOAT_EQ(LinearShare(c.value, c.from, c.to), c.share) << c.value << " " << c.from << " " << c.to;
  }
}

}  // namespace
