// The celestial grid of the sky seen from the ground, in the Earth scene with
// the build's archive: where its lines lie at a fixed time and place, what
// it draws, the damaged and missing inputs it must survive, and what it
// leaves behind when the mode ends.
#include "sky/SkySceneFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreLight.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMesh.h>
#include <OgreRoot.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>

#include "Engine/Astro/AstroClock.h"
#include "app/FrameClock.h"
#include "earth/Earth.h"
#include "earth/EarthCamera.h"
#include "earth/StarrySkyCamera.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/MaterialUtils.h"
#include "ObjectsDB/ObjectsDB.h"
#include "sky/Constellation.h"
#include "sky/ConstellationFile.h"
#include "sky/ConstellationImage.h"
#include "sky/StarrySky.h"
#include "sky/StarrySkyGrid.h"
#include "shared/Format.h"
#include "Engine/Fonts/FontFile.h"
#include "Engine/Fonts/TextureFont.h"
#include "support/LogCapture.h"
#include "support/TargetPixels.h"

namespace {

using startup_test::MakeTestWindow;

const double kEquinoxEveningUnix = 1710960000.0;  // 2024-03-20 18:40 UTC

// The world positions of a line renderable's points, as written.
std::vector<Ogre::Vector3> LinePoints(CStarrySkyGridRenderable* renderable, const Ogre::Quaternion& toWorld) {
  std::vector<Ogre::Vector3> out;
  if (!renderable) return out;
  Ogre::RenderOperation op;
  renderable->getRenderOperation(op);
  const Ogre::HardwareVertexBufferSharedPtr& buffer = op.vertexData->vertexBufferBinding->getBuffer(0);
  const size_t stride = buffer->getVertexSize(), count = op.vertexData->vertexCount;
  std::vector<uint8_t> bytes(stride * count);
  buffer->readData(0, bytes.size(), bytes.data());
  // Four vertices a point, all at the point.
  for (size_t v = 0; v < count; v += 4) {
    float p[3];
    std::memcpy(p, &bytes[v * stride], sizeof(p));
    out.push_back(toWorld * Ogre::Vector3(p[0], p[1], p[2]));
  }
  return out;
}

// The unit normal of the plane through the origin that holds the points.
Ogre::Vector3 PlaneNormal(const std::vector<Ogre::Vector3>& points) {
  Ogre::Vector3 best = Ogre::Vector3::ZERO;
  for (size_t k = 1; k < points.size(); ++k) {
    const Ogre::Vector3 n = points[0].normalisedCopy().crossProduct(points[k].normalisedCopy());
    if (n.squaredLength() > best.squaredLength()) best = n;
  }
  return best.normalisedCopy();
}

float DegreesOffPlane(const Ogre::Vector3& direction, const Ogre::Vector3& normal) {
  return std::fabs(Ogre::Math::ASin(direction.normalisedCopy().dotProduct(normal)).valueDegrees());
}

class SkyGrid : public PinnedSkyScene {
 protected:
  void Start(unsigned width, unsigned height, double unixSeconds) {
    PinClock(unixSeconds);
    StartScene(width, height);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_Earth->renderOneFrame());
  }

  void EnterSky(unsigned width = 320, unsigned height = 240, double unixSeconds = kSolsticeNightUnix,
                const std::string& language = "en") {
    PinClock(unixSeconds);
    StartScene(width, height, {{"Language", language}});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_Earth->renderOneFrame());
    m_Earth->SetMode("Quillmere", kEarthMapGeographical);
    m_Earth->SetMode("Stellbrook", kEarthMapGeographical);
    ASSERT_TRUE(m_Earth->m_pSkyGrid);
    ASSERT_TRUE(m_Earth->renderOneFrame());
    ASSERT_TRUE(m_Earth->renderOneFrame());
  }

  CStarrySkyGrid& Grid() { return *m_Earth->m_pSkyGrid; }
  Ogre::SceneManager& Scene() { return *m_Earth->m_pSceneMgr; }
  Ogre::Quaternion SkyToWorld() { return m_Earth->m_pStarrySky->m_pSkyNode->_getDerivedOrientation(); }
  Ogre::Vector3 Up() { return m_Earth->m_pCamera->getDerivedPosition().normalisedCopy(); }
};

TEST_F(SkyGrid, HasItsSixPartsAndFindsTheNamedLines) {
  EnterSky();
  ASSERT_EQ(6u, Grid().m_Parts.size());
  EXPECT_EQ(Grid().m_pHorizon, Grid().FindPart("HG_Horizon"));
  EXPECT_EQ(Grid().m_Parts.back(), Grid().FindPart("HG_Horizon"));
  EXPECT_EQ(*std::next(Grid().m_Parts.begin()), Grid().FindPart("HG_Celestial equator"));
  EXPECT_EQ(*std::next(Grid().m_Parts.begin(), 4), Grid().FindPart("HG_Ecliptic"));
  for (const char* other : {"HG_Meridians", "", "Horizon"}) EXPECT_EQ(nullptr, Grid().FindPart(other)) << other;
  // Every line set but the horizon's is written and shown.
  for (CStarrySkyGridPart* part : Grid().m_Parts) {
    ASSERT_TRUE(part->m_pMain) << part->m_Name;
    if (part == Grid().m_pHorizon) continue;
    EXPECT_TRUE(part->m_pMain->isVisible()) << part->m_Name;
    EXPECT_GT(LinePoints(part->m_pMain, SkyToWorld()).size(), 10u) << part->m_Name;
  }
}

// At a fixed time and place: the ecliptic runs through the Sun, the
// celestial equator through the east and west points, and the horizon
// circle lies the dip of the horizon below the observer's horizontal plane.
TEST_F(SkyGrid, TheLinesLieWhereTheSkyPutsThem) {
  struct Case {
    const char* when;
    double unixSeconds;
  } cases[] = {{"a winter night", kSolsticeNightUnix}, {"an equinox evening", kEquinoxEveningUnix}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    EnterSky(320, 240, c.unixSeconds);
    ASSERT_TRUE(Scene().hasLight("Sun"));
    const Ogre::Vector3 sun = -Scene().getLight("Sun")->getDerivedDirection();

    const std::vector<Ogre::Vector3> ecliptic = LinePoints(Grid().FindPart("HG_Ecliptic")->m_pMain, SkyToWorld());
    ASSERT_GE(ecliptic.size(), 72u);
    const Ogre::Vector3 eclipticPole = PlaneNormal(ecliptic);
    for (const Ogre::Vector3& p : ecliptic) ASSERT_LT(DegreesOffPlane(p, eclipticPole), 0.01f);
    EXPECT_LT(DegreesOffPlane(sun, eclipticPole), 0.1f);
    // The plane is tilted by the obliquity against the equator's.
    const std::vector<Ogre::Vector3> equator =
        LinePoints(Grid().FindPart("HG_Celestial equator")->m_pSpecial, SkyToWorld());
    ASSERT_GE(equator.size(), 72u);
    const Ogre::Vector3 equatorPole = PlaneNormal(equator);
    const float tilt = equatorPole.angleBetween(eclipticPole).valueDegrees();
    EXPECT_NEAR(23.44f, std::min(tilt, 180.0f - tilt), 0.05f);
    EXPECT_GT(std::fabs(equatorPole.dotProduct(Ogre::Vector3::UNIT_Z)), 0.99999f);

    const Ogre::Vector3 up = Up();
    const Ogre::Vector3 east = Ogre::Vector3::UNIT_Z.crossProduct(up).normalisedCopy();
    for (const Ogre::Vector3& point : {east, -east}) EXPECT_LT(DegreesOffPlane(point, equatorPole), 0.01f);

    const float dip = CHorizonLine::Dip(Grid().m_pHorizon->m_EarthRadius, Grid().m_pHorizon->m_ObserverHeight);
    EXPECT_GT(dip, 0.5f);
    const std::vector<Ogre::Vector3> horizon =
        LinePoints(Grid().m_pHorizon->m_pMain, Grid().m_pHorizonNode->_getDerivedOrientation());
    ASSERT_GE(horizon.size(), 72u);
    for (const Ogre::Vector3& p : horizon)
      ASSERT_NEAR(-dip, Ogre::Math::ASin(p.normalisedCopy().dotProduct(up)).valueDegrees(), 0.01f);
    m_Earth.reset();
  }
}

// Picks on the named lines: a ray from the centre hits within about 0.57
// degrees of the equator and the ecliptic, and within the dip's tolerance
// of the horizon circle (on either side of the horizontal plane); hidden
// parts are never hit; a hit always lies on the sky sphere.
TEST_F(SkyGrid, RaysNearTheNamedLinesHitThem) {
  EnterSky();
  CStarrySkyGridPart* equator = Grid().FindPart("HG_Celestial equator");
  CStarrySkyGridPart* ecliptic = Grid().FindPart("HG_Ecliptic");
  CHorizonLine* horizon = Grid().m_pHorizon;
  const Ogre::Vector3 pole = GetEclipticPoleDirection();
  const Ogre::Vector3 onEcliptic = pole.crossProduct(Ogre::Vector3::UNIT_X).normalisedCopy();
  const float dip = CHorizonLine::Dip(horizon->m_EarthRadius, horizon->m_ObserverHeight);
  // A direction `degrees` from the plane of `normal`, starting from `inPlane`.
  auto tilted = [](const Ogre::Vector3& inPlane, const Ogre::Vector3& normal, float degrees) {
    const Ogre::Vector3 axis = normal.crossProduct(inPlane).normalisedCopy();
    return Ogre::Quaternion(Ogre::Degree(-degrees), axis) * inPlane;
  };
  const Ogre::Vector3 horizonZ = horizon->m_pParentNode->getOrientation().zAxis();
  const Ogre::Vector3 level = horizonZ.perpendicular().normalisedCopy();
  struct Case {
    const char* what;
    CStarrySkyGridPart* part;
    Ogre::Vector3 direction;
    bool hit;
  } cases[] = {
      {"equator +0.5", equator, CStarrySkyGridPart::SkyPoint(40, 0.5f, 1), true},
      {"equator -0.5", equator, CStarrySkyGridPart::SkyPoint(200, -0.5f, 1), true},
      {"equator +0.6", equator, CStarrySkyGridPart::SkyPoint(40, 0.6f, 1), false},
      {"equator +45", equator, CStarrySkyGridPart::SkyPoint(40, 45, 1), false},
      {"ecliptic on it", ecliptic, onEcliptic, true},
      {"ecliptic 0.5 off", ecliptic, tilted(onEcliptic, pole, 0.5f), true},
      {"ecliptic 0.6 off", ecliptic, tilted(onEcliptic, pole, -0.6f), false},
      {"horizon circle", horizon, tilted(level, horizonZ, dip), true},
      {"horizon circle mirrored", horizon, tilted(level, horizonZ, -dip), true},
      {"horizon 0.05 past the circle", horizon, tilted(level, horizonZ, dip + 0.05f), true},
      {"horizon 0.3 past the circle", horizon, tilted(level, horizonZ, dip + 0.3f), false},
      {"horizontal", horizon, level, false},
  };
  for (const Case& c : cases) {
    const auto [hit, distance] = c.part->IntersectRay(Ogre::Ray(Ogre::Vector3::ZERO, c.direction.normalisedCopy()), 0);
    EXPECT_EQ(c.hit, hit) << c.what;
    EXPECT_EQ(c.hit ? 3.0e8f : 0.0f, distance) << c.what;
  }
  // A ray from outside the grid sphere meets it on its near side.
  const Ogre::Vector3 far = CStarrySkyGridPart::SkyPoint(40, 0.0f, 1) * 2.0f * equator->m_GridRadius;
  EXPECT_TRUE(equator->IntersectRay(Ogre::Ray(far, -far.normalisedCopy()), 0).first);
  EXPECT_FALSE(equator->IntersectRay(Ogre::Ray(far, far.normalisedCopy()), 0).first);
  for (CStarrySkyGridPart* part : {equator, ecliptic, static_cast<CStarrySkyGridPart*>(horizon)}) {
    part->SetVisible(false, false);
    for (const Case& c : cases) {
      if (c.part == part) {
        EXPECT_FALSE(part->IntersectRay(Ogre::Ray(Ogre::Vector3::ZERO, c.direction), 0).first) << c.what;
      }
    }
  }
}

TEST(SkyGridHorizon, TheDipIsGuardedWhereItIsUndefined) {
  struct Case {
    float radius, height, degrees;
  } cases[] = {{18531.689f, 20.0f, 2.6607f}, {100.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {-5.0f, 2.0f, 0.0f},
               {5.0f, -5.0f, 0.0f}};
  for (const Case& c : cases) {
    const float dip = CHorizonLine::Dip(c.radius, c.height);
    EXPECT_TRUE(std::isfinite(dip)) << c.radius << " " << c.height;
    EXPECT_NEAR(c.degrees, dip, 0.001f) << c.radius << " " << c.height;
  }
}

// The band's colour through the Sun's rise and set, also with blends of no
// width (a step at the threshold, never 0 / 0).
TEST(SkyGridHorizon, TheBandColourFollowsTheSun) {
  CHorizonLine::Colours c;
  c.morning = Ogre::ColourValue(1, 0, 0, 1);
  c.day = Ogre::ColourValue(0, 1, 0, 1);
  c.evening = Ogre::ColourValue(0, 0, 1, 1);
  c.night = Ogre::ColourValue(0, 0, 0, 0);
  const Ogre::ColourValue halfMorningNight(0.5f, 0, 0, 0.5f), halfDayMorning(0.5f, 0.5f, 0, 1);
  struct Case {
    const char* what;
    float length, now, later;
    Ogre::ColourValue expected;
  } cases[] = {
      {"rising, far below", 0.2f, -0.5f, -0.4f, c.night},
      {"rising, half way below", 0.2f, -0.05f, 0.0f, halfMorningNight},
      {"rising, at the threshold", 0.2f, 0.0f, 0.1f, c.morning},
      {"rising, half way above", 0.2f, 0.05f, 0.1f, halfDayMorning},
      {"rising, well above", 0.2f, 0.5f, 0.6f, c.day},
      {"setting, at the threshold", 0.2f, 0.0f, -0.1f, c.evening},
      {"setting, far below", 0.2f, -0.5f, -0.6f, c.night},
      {"still counts as setting", 0.2f, 0.0f, 0.0f, c.evening},
      {"rising, no blend, below", 0.0f, -0.01f, 0.0f, c.night},
      {"rising, no blend, at", 0.0f, 0.0f, 0.1f, c.day},
      {"setting, no blend, below", 0.0f, -0.01f, -0.1f, c.night},
      {"setting, no blend, above", 0.0f, 0.01f, -0.1f, c.day},
  };
  for (const Case& k : cases) {
    c.morningLength = c.eveningLength = k.length;
    const Ogre::ColourValue got = CHorizonLine::BandColour(c, k.now, k.later);
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(std::isfinite(got[i])) << k.what;
      EXPECT_NEAR(k.expected[i], got[i], 1e-4f) << k.what << " channel " << i;
    }
  }
}

// Missing materials and out-of-range band sizes: logged or guarded, the
// part draws what it can and the frame goes on.
// The lines the database names are clicked through the picker: a ray
// from where the observer stands toward the line hits it, one a degree off
// does not, a line not on screen is never hit, and the lines leave the
// picker with the sky.
TEST_F(SkyGrid, TheNamedLinesAreClickedThroughThePicker) {
  EnterSky();
  CEarth& e = *m_Earth;
  CObjectsDB& db = CObjectsDB::getSingleton();
  // The line's own pick object (its captions have theirs).
  auto pickObjectOf = [&](const char* name) -> std::shared_ptr<CObjectPicker::CObject> {
    const std::unordered_set<int> ids = db.GetSceneObjectIDs(name);
    for (const auto& object : e.m_pPicker->m_Objects)
      for (int id : ids)
        if (object->m_IDs.count(id) && !std::dynamic_pointer_cast<CStarrySkyGridTextObject>(object)) return object;
    return nullptr;
  };
  const Ogre::Vector3 eye = e.m_pCamera->getDerivedPosition();
  const Ogre::Quaternion toWorld = SkyToWorld();
  const Ogre::Vector3 pole = GetEclipticPoleDirection();
  const Ogre::Vector3 onEcliptic = pole.crossProduct(Ogre::Vector3::UNIT_X).normalisedCopy();
  const Ogre::Vector3 offEcliptic = Ogre::Quaternion(Ogre::Degree(1.0f), onEcliptic.crossProduct(pole)) * onEcliptic;
  const struct {
    const char* name;
    Ogre::Vector3 on, off;  // sky-frame directions
  } lines[] = {
      {"HG_Celestial equator", CStarrySkyGridPart::SkyPoint(40, 0.0f, 1), CStarrySkyGridPart::SkyPoint(40, 1.0f, 1)},
      {"HG_Ecliptic", onEcliptic, offEcliptic},
  };
  for (const auto& line : lines) {
    const auto object = pickObjectOf(line.name);
    ASSERT_TRUE(object) << line.name;
    for (const auto& [id, type] : object->m_Types) EXPECT_EQ(db.GetTypeID("GRIDOBJECTSTELLBROOK"), type) << line.name;
    for (const Ogre::Vector3& sign : {Ogre::Vector3(1, 1, 1), Ogre::Vector3(-1, -1, -1)}) {
      // Toward the line and toward its other side of the sky.
      const Ogre::Ray on(eye, toWorld * (line.on * sign));
      const Ogre::Ray off(eye, toWorld * (line.off * sign));
      EXPECT_TRUE(object->Intersect(on, 0.5f, 0.5f).hit) << line.name;
      EXPECT_FALSE(object->Intersect(off, 0.5f, 0.5f).hit) << line.name;
    }
  }

  // The horizon is fixed to the observer and shows only when the sky camera
  // holds to it: hidden, it is never hit.
  CHorizonLine* horizon = Grid().m_pHorizon;
  const auto horizonObject = pickObjectOf("HG_Horizon");
  ASSERT_TRUE(horizonObject);
  const Ogre::Vector3 horizonZ = horizon->m_pParentNode->getOrientation().zAxis();
  const Ogre::Vector3 level = horizonZ.perpendicular().normalisedCopy();
  const float dip = CHorizonLine::Dip(horizon->m_EarthRadius, horizon->m_ObserverHeight);
  const Ogre::Vector3 onHorizon =
      Ogre::Quaternion(Ogre::Degree(-dip), horizonZ.crossProduct(level).normalisedCopy()) * level;
  const Ogre::Ray towardHorizon(eye, onHorizon);
  EXPECT_FALSE(horizonObject->Intersect(towardHorizon, 0.5f, 0.5f).hit);
  for (CStarrySkyGridRenderable* r : {horizon->m_pMain, horizon->m_pSpecial})
    if (r) r->setVisible(true);
  EXPECT_TRUE(horizonObject->Intersect(towardHorizon, 0.5f, 0.5f).hit);

  e.SetMode("Quillmere", kEarthMapGeographical);
  for (const char* name : {"HG_Celestial equator", "HG_Ecliptic", "HG_Horizon"})
    EXPECT_FALSE(pickObjectOf(name)) << name;
}

// ---- the captions ----

// The grid's parts in their order.
std::vector<CStarrySkyGridPart*> Parts(CStarrySkyGrid& grid) { return {grid.m_Parts.begin(), grid.m_Parts.end()}; }

// The angle between two directions, precise for small angles too.
float DegreesBetween(const Ogre::Vector3& a, const Ogre::Vector3& b) {
  const Ogre::Vector3 u = a.normalisedCopy(), v = b.normalisedCopy();
  return Ogre::Math::ATan2(u.crossProduct(v).length(), u.dotProduct(v)).valueDegrees();
}

// Every part writes its captions where its lines are: the hours on three
// declinations, the circles' degrees and the names of the equator, the
// ecliptic and the horizon where the tuning puts them.
TEST_F(SkyGrid, TheCaptionsStandOnTheirLines) {
  EnterSky();
  const std::vector<CStarrySkyGridPart*> parts = Parts(Grid());
  auto* parallels = static_cast<CStarrySkyGridParallels*>(parts[1]);
  CHorizonLine* horizon = Grid().m_pHorizon;
  CStaticText3D* shared = Grid().m_pText;
  ASSERT_TRUE(shared);
  ASSERT_TRUE(horizon->m_pText);
  const struct {
    CStarrySkyGridPart* part;
    size_t captions, named;
    CStaticText3D* text;
  } counts[] = {{parts[0], 72, 0, shared}, {parallels, 44, 4, shared}, {parts[2], 0, 0, shared},
                {parts[3], 0, 0, shared},  {parts[4], 4, 4, shared},   {horizon, 4, 4, horizon->m_pText}};
  for (const auto& c : counts) {
    EXPECT_EQ(c.captions, c.part->m_Captions.size()) << c.part->m_Name;
    EXPECT_EQ(c.named, c.part->NameCaptions().size()) << c.part->m_Name;
    EXPECT_EQ(c.text, c.part->CaptionText()) << c.part->m_Name;
  }
  const float r = parts[0]->m_GridRadius;

  // The hours at right ascension 15 h, each at -60, 0 and +60.
  ASSERT_EQ(72u, parts[0]->m_Captions.size());
  for (size_t k = 0; k < 72; ++k) {
    const int hour = static_cast<int>(k / 3);
    const float d = -60.0f + 60.0f * static_cast<float>(k % 3);
    const auto& caption = parts[0]->m_Captions[k];
    EXPECT_LT(DegreesBetween(caption.anchor, CStarrySkyGridPart::SkyPoint(15.0f * hour, d, r)), 0.01f) << k;
    EXPECT_EQ(FormatWString(L"%dh", hour), shared->GetText(caption.id).text) << k;
  }

  // Four captions on every circle; the equator's name from the database at
  // the tuned right ascensions.
  std::map<std::wstring, int> texts;
  for (const auto& caption : parallels->m_Captions) ++texts[shared->GetText(caption.id).text];
  for (const wchar_t* degrees : {L"75\u00b0N", L"15\u00b0N", L"15\u00b0S", L"75\u00b0S"}) EXPECT_EQ(4, texts[degrees]);
  const std::wstring equator = CObjectsDB::getSingleton().GetSceneObjectLabel("HG_Celestial equator");
  EXPECT_NE(L"HG_Celestial equator", equator);
  EXPECT_EQ(4, texts[equator]);
  const std::vector<TextID> named = parallels->NameCaptions();
  for (size_t k = 0; k < named.size(); ++k) {
    const float ra = 52.5f + 90.0f * static_cast<float>(k);
    EXPECT_FLOAT_EQ(ra, parallels->m_CaptionRightAscensions[k]);
    EXPECT_EQ(equator, shared->GetText(named[k]).text);
    const auto it = std::find_if(parallels->m_Captions.begin(), parallels->m_Captions.end(), [&](const auto& c) {
      return c.id.batch == named[k].batch && c.id.slot == named[k].slot;
    });
    ASSERT_NE(parallels->m_Captions.end(), it);
    EXPECT_LT(DegreesBetween(it->anchor, CStarrySkyGridPart::SkyPoint(ra, 0.0f, r)), 0.01f) << k;
  }
  // On screen the equator's names lie along the equator.
  const Ogre::Vector3 worldPole = SkyToWorld() * Ogre::Vector3::UNIT_Z;
  const std::vector<Ogre::Vector3> centres = parallels->GetCaptionPositions();
  EXPECT_EQ(4u, centres.size());
  for (const Ogre::Vector3& centre : centres) EXPECT_LT(DegreesOffPlane(centre, worldPole), 3.0f);

  // The ecliptic's name at 45, 135, 225 and 315 degrees along it from the
  // equinox.
  const Ogre::Vector3 pole = GetEclipticPoleDirection();
  const std::wstring eclipticLabel = CObjectsDB::getSingleton().GetSceneObjectLabel("HG_Ecliptic");
  for (size_t k = 0; k < parts[4]->m_Captions.size(); ++k) {
    const auto& caption = parts[4]->m_Captions[k];
    const Ogre::Vector3 expected =
        Ogre::Quaternion(Ogre::Degree(45.0f + 90.0f * static_cast<float>(k)), pole) * CEclipticLine::EquinoxPoint();
    EXPECT_LT(DegreesBetween(caption.anchor, expected), 0.01f) << k;
    EXPECT_EQ(eclipticLabel, shared->GetText(caption.id).text);
  }

  // The horizon's name at the dip, every 90 degrees around.
  const float dip = CHorizonLine::Dip(horizon->m_EarthRadius, horizon->m_ObserverHeight);
  ASSERT_GT(dip, 0.05f);
  for (size_t k = 0; k < horizon->m_Captions.size(); ++k) {
    Ogre::Vector3 expected;
    LatLongToSpherePoint(expected, dip, r, 90.0f * static_cast<float>(k));
    EXPECT_LT(DegreesBetween(horizon->m_Captions[k].anchor, expected), 0.01f) << k;
    EXPECT_EQ(CObjectsDB::getSingleton().GetSceneObjectLabel("HG_Horizon"),
              horizon->m_pText->GetText(horizon->m_Captions[k].id).text);
  }
}

// The captions follow the camera's scale, clamped to 0..1, and are laid out
// again only for a change of more than 0.02; the horizon's own alike.
TEST_F(SkyGrid, TheCaptionsFollowTheCameraScaleInSteps) {
  EnterSky();
  CStaticText3D* shared = Grid().m_pText;
  CStaticText3D* own = Grid().m_pHorizon->m_pText;
  ASSERT_TRUE(shared && own);
  // The first glyphs of the shared captions as laid out.
  auto glyphs = [&] {
    const Ogre::HardwareVertexBufferSharedPtr& buffer =
        shared->m_Entities.front()->getMesh()->getSubMesh(0)->vertexData->vertexBufferBinding->getBuffer(0);
    std::vector<uint8_t> bytes(buffer->getVertexSize() * 8);
    buffer->readData(0, bytes.size(), bytes.data());
    return bytes;
  };
  ASSERT_FALSE(shared->m_Entities.empty());
  const struct {
    float from, to, expected;
  } cases[] = {{0.5f, -0.5f, 0.0f}, {0.5f, 3.0f, 1.0f}, {0.5f, 0.51f, 0.5f}, {0.5f, 0.53f, 0.53f}};
  for (const auto& c : cases) {
    Grid().SetScale(c.from);
    const std::vector<uint8_t> before = glyphs();
    Grid().SetScale(c.to);
    EXPECT_FLOAT_EQ(c.expected, shared->m_TextScale) << c.to;
    EXPECT_FLOAT_EQ(c.expected, own->m_TextScale) << c.to;
    // Laid out again: the glyphs changed size with the scale.
    EXPECT_EQ(c.expected != c.from, glyphs() != before) << c.to;
  }
  // The scene's zoom hands the sky camera's scale on.
  m_Earth->SetZoom(0.3f);
  const float scale = std::clamp(m_Earth->GetActiveCamera()->GetScale(), 0.0f, 1.0f);
  EXPECT_NEAR(scale, shared->m_TextScale, 0.0201f);
}

// A caption that names a line is clicked where it is drawn, only while it
// is shown: the horizon's only while the camera holds to the horizon.
// The named lines make their pick objects (the line and each name
// caption) whether or not the database knows their names.
TEST_F(SkyGrid, TheNamedLinesMakeTheirPickObjectsWithoutDatabaseIds) {
  EnterSky();
  CObjectPicker* picker = m_Earth->m_pPicker;
  ASSERT_TRUE(picker);
  std::map<std::string, size_t> withIds;
  for (CStarrySkyGridPart* part : Grid().m_Parts) {
    if (part->PickName().empty()) continue;
    withIds[part->m_Name] = part->m_PickObjects.size();
    EXPECT_EQ(part->NameCaptions().size() + 1, part->m_PickObjects.size()) << part->m_Name;
    part->RemovePickObjects(picker);
  }
  ASSERT_EQ(3u, withIds.size());
  delete CObjectsDB::getSingletonPtr();
  for (CStarrySkyGridPart* part : Grid().m_Parts) {
    if (part->PickName().empty()) continue;
    part->CreatePickObjects(picker);
    EXPECT_EQ(withIds[part->m_Name], part->m_PickObjects.size()) << part->m_Name;
    for (const auto& object : part->m_PickObjects) EXPECT_TRUE(object->m_IDs.empty()) << part->m_Name;
  }
  EXPECT_TRUE(m_Earth->renderOneFrame());
}

TEST_F(SkyGrid, TheNameCaptionsAreClickedWhileShown) {
  EnterSky();
  CEarth& e = *m_Earth;
  ASSERT_TRUE(e.renderOneFrame());
  std::map<std::string, std::vector<std::shared_ptr<CStarrySkyGridTextObject>>> captions;
  for (const auto& object : e.m_pPicker->m_Objects)
    if (auto caption = std::dynamic_pointer_cast<CStarrySkyGridTextObject>(object))
      captions[caption->GetName()].push_back(caption);
  ASSERT_EQ(3u, captions.size());
  for (const char* name : {"HG_Celestial equator", "HG_Ecliptic", "HG_Horizon"}) {
    ASSERT_EQ(4u, captions[name].size()) << name;
    for (const auto& [id, type] : captions[name].front()->m_Types)
      EXPECT_EQ(CObjectsDB::getSingleton().GetTypeID("GRIDOBJECTSTELLBROOK"), type) << name;
  }
  const Ogre::Vector3 eye = e.m_pCamera->getDerivedPosition();
  // Toward the caption's middle, and 10 degrees beside it.
  auto rays = [&](const std::shared_ptr<CStarrySkyGridTextObject>& caption) {
    const Ogre::Vector3 toward = caption->m_pText->GetTextCorners(caption->m_ID).getCenter().normalisedCopy();
    const Ogre::Vector3 beside = Ogre::Quaternion(Ogre::Degree(10.0f), toward.perpendicular()) * toward;
    return std::make_pair(Ogre::Ray(eye, toward), Ogre::Ray(eye, beside));
  };
  for (const char* name : {"HG_Celestial equator", "HG_Ecliptic"}) {
    for (const auto& caption : captions[name]) {
      const auto [on, off] = rays(caption);
      const CObjectPicker::HitResult hit = caption->Intersect(on, 0.5f, 0.5f);
      EXPECT_TRUE(hit.hit) << name;
      EXPECT_LT(hit.point.distance(eye + on.getDirection() * caption->m_Radius), 1.0f) << name;
      EXPECT_FALSE(caption->Intersect(off, 0.5f, 0.5f).hit) << name;
    }
  }
  // Faded to 0.1 or less a caption is not shown.
  CStarrySkyGridPart* equatorPart = Grid().FindPart("HG_Celestial equator");
  const float alpha = equatorPart->m_Alpha;
  equatorPart->m_Alpha = 0.1f;
  equatorPart->Update(0.0f);
  EXPECT_FALSE(captions["HG_Celestial equator"].front()->Intersect(rays(captions["HG_Celestial equator"].front()).first,
                                                                   0.5f, 0.5f)
                   .hit);
  equatorPart->m_Alpha = alpha;
  equatorPart->Update(0.0f);
  // Hidden captions are not hit.
  Grid().SetVisible(false, false);
  for (const auto& caption : captions["HG_Ecliptic"]) EXPECT_FALSE(caption->Intersect(rays(caption).first, 0.5f, 0.5f).hit);

  // The horizon's name: not shown until the camera holds to the horizon.
  const auto& horizon = captions["HG_Horizon"];
  for (const auto& caption : horizon) EXPECT_FALSE(caption->IsNearCursor(rays(caption).first, 0.5f, 0.5f));
  e.SetCameraLock(true, false);
  ASSERT_TRUE(e.renderOneFrame());
  for (const auto& caption : horizon) {
    const auto [on, off] = rays(caption);
    EXPECT_TRUE(caption->Intersect(on, 0.5f, 0.5f).hit);
    EXPECT_FALSE(caption->Intersect(off, 0.5f, 0.5f).hit);
  }
}

// Holding the sky camera to the horizon shows the horizon with its band and
// names at once; letting go fades them out and then hides them.
TEST_F(SkyGrid, TheCameraLockShowsAndHidesTheHorizon) {
  EnterSky();
  CEarth& e = *m_Earth;
  CHorizonLine* horizon = Grid().m_pHorizon;
  ASSERT_TRUE(horizon->m_pGradient && horizon->m_pText);
  auto shown = [&] {
    const bool line = horizon->m_pMain->isVisible();
    EXPECT_EQ(line, horizon->m_pGradient->isVisible());
    EXPECT_EQ(line, horizon->m_pText->m_bVisible);
    return line;
  };
  ASSERT_TRUE(e.renderOneFrame());
  EXPECT_FALSE(shown());
  e.SetCameraLock(true, false);
  EXPECT_TRUE(horizon->m_pMain->isVisible());
  ASSERT_TRUE(e.renderOneFrame());
  EXPECT_TRUE(shown());
  // The fade-out keeps the horizon shown until it ends (how many frames
  // that takes depends on the frames' time).
  e.SetCameraLock(false, false);
  EXPECT_TRUE(horizon->IsFading());
  EXPECT_TRUE(horizon->m_pMain->isVisible());
  for (int frame = 0; frame < 200 && horizon->IsFading(); ++frame) {
    g_pFrameClock->Time += 0.05f;
    ASSERT_TRUE(e.renderOneFrame());
  }
  ASSERT_TRUE(e.renderOneFrame());
  EXPECT_FALSE(shown());
}

// The names on the grid are the database's in the scene's language, written
// in the text size of that language (taken from English where the tuning
// has none).
class SkyGridLanguages : public SkyGrid, public ::testing::WithParamInterface<const char*> {};

TEST_P(SkyGridLanguages, TheNamesAreTheLanguagesOwn) {
  const std::string language = GetParam();
  EnterSky(320, 240, kSolsticeNightUnix, language);
  ASSERT_EQ(language, CObjectsDB::getSingleton().GetLanguage());
  CObjectsDB& db = CObjectsDB::getSingleton();
  const std::vector<CStarrySkyGridPart*> parts = Parts(Grid());
  const struct {
    CStarrySkyGridPart* part;
    const char* object;
  } named[] = {{parts[1], "HG_Celestial equator"}, {parts[4], "HG_Ecliptic"}, {Grid().m_pHorizon, "HG_Horizon"}};
  for (const auto& n : named) {
    const std::wstring label = db.GetSceneObjectLabel(n.object);
    EXPECT_NE(std::wstring(n.object, n.object + std::strlen(n.object)), label) << n.object;
    ASSERT_EQ(4u, n.part->NameCaptions().size()) << n.object;
    for (const TextID& id : n.part->NameCaptions()) {
      const CStaticText3D::TextItem& item = n.part->CaptionText()->GetText(id);
      EXPECT_EQ(label, item.text) << n.object;
      // Every letter has its glyph in the font: the caption has a length.
      EXPECT_GT(item.path.GetLength(), 0.0f) << n.object;
    }
  }
  // The star font is the language's: it has a glyph for every letter of
  // the sky's names and of the grid's captions.
  CStarrySky& sky = *m_Earth->m_pStarrySky;
  ASSERT_TRUE(sky.m_pStarFont);
  auto hasGlyphs = [&](const std::wstring& text) {
    for (wchar_t c : text)
      if (static_cast<uint32_t>(c) >= sky.m_pStarFont->m_CharToGlyph.size() ||
          sky.m_pStarFont->m_CharToGlyph[c] == FontFile::kNoGlyph)
        return false;
    return true;
  };
  size_t names = 0;
  for (CEarthObjectsGroup* group : {sky.m_pConstellationNames, sky.m_pStarNames, sky.m_pBodyNames}) {
    ASSERT_TRUE(group);
    for (const EarthObject& o : group->m_Objects) {
      EXPECT_TRUE(hasGlyphs(o.label)) << o.key;
      ++names;
    }
  }
  EXPECT_GT(names, 100u);
  for (const auto& n : named)
    for (const TextID& id : n.part->NameCaptions()) EXPECT_TRUE(hasGlyphs(n.part->CaptionText()->GetText(id).text));

  TuningControl& tuning = m_Earth->m_TuningControl;
  for (const char* part : {"Meridians", "Parallels", "Ecliptic", "Horizon"}) {
    const std::string key = std::string("StarrySkyGrid.") + part + "." + language + ".TextSize";
    ASSERT_TRUE(tuning.HasParameter(key)) << key;
    EXPECT_FLOAT_EQ(tuning.GetOrCreateParameter(std::string("StarrySkyGrid.") + part + ".en.TextSize", -1.0f).m_Value,
                    tuning.GetOrCreateParameter(key, -1.0f).m_Value)
        << key;
  }
}

INSTANTIATE_TEST_SUITE_P(FourLanguages, SkyGridLanguages, ::testing::Values("en", "de", "fr", "ru"));

TEST_F(SkyGrid, MissingMaterialsAndBadBandSizesAreSurvived) {
  EnterSky();
  Ogre::SceneNode* node = Scene().getRootSceneNode()->createChildSceneNode();
  LogCapture log;
  Ogre::LogManager::getSingleton().getDefaultLog()->addListener(&log);
  {
    CStarrySkyGridParallels lines(&Scene(), nullptr, node);
    lines.m_SourceMaterial = "NoSuchGridMaterial";
    lines.ListenParameters(&m_Earth->m_TuningControl, "StarrySkyGrid.");
    EXPECT_FALSE(lines.m_pMain);
    EXPECT_FALSE(lines.m_pSpecial);
    lines.SetVisible(false, true);
    lines.Update(0.1f);
    lines.SetLineWidthScale(2.0f);
    EXPECT_EQ(1, log.CountContaining("StarrySkyGrid: no material \"NoSuchGridMaterial\""));
    EXPECT_TRUE(m_Earth->renderOneFrame());
  }
  {
    log.lines.clear();
    CHorizonLine horizon(&Scene(), nullptr, node, "NoSuchGradient");
    horizon.ListenParameters(&m_Earth->m_TuningControl, "StarrySkyGrid.");
    EXPECT_EQ(1, log.CountContaining("StarrySkyGrid: no material \"NoSuchGradient\""));
    EXPECT_TRUE(horizon.m_pMain);
    EXPECT_FALSE(horizon.m_pGradient);
    horizon.Update(m_Earth->m_pCamera);
    horizon.SetVisible(false, true);
    horizon.Update(0.1f);
    EXPECT_TRUE(m_Earth->renderOneFrame());
  }
  {
    // A line material whose vertex program has no "alpha": nothing is set.
    CStarrySkyGridMeridians lines(&Scene(), nullptr, node);
    lines.m_SourceMaterial = CHorizonLine::kGradientMaterial;
    EXPECT_NO_THROW(lines.ListenParameters(&m_Earth->m_TuningControl, "StarrySkyGrid."));
    EXPECT_NO_THROW(lines.SetVisible(true, true));
    EXPECT_NO_THROW(lines.Update(0.1f));
  }
  Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(&log);
  Scene().destroySceneNode(node);

  CHorizonLine& horizon = *Grid().m_pHorizon;
  struct Case {
    float value;
    int segments;
  } cases[] = {{-5.0f, 0}, {0.0f, 0}, {0.7f, 0}, {3.9f, 3}, {1.0e9f, CHorizonLine::kMaxSegments},
               {std::nanf(""), 0}};
  for (const Case& c : cases) {
    m_Earth->m_TuningControl.SetParameterValue("StarrySkyGrid.Horizon.Gradient.SegmentsCount", c.value);
    EXPECT_EQ(c.segments, horizon.m_SegmentsCount) << c.value;
    if (c.segments == 0) {
      EXPECT_FALSE(horizon.m_pGradient) << c.value;
    } else {
      ASSERT_TRUE(horizon.m_pGradient) << c.value;
      EXPECT_EQ(4u * c.segments, horizon.m_pGradient->getMesh()->getSubMesh(0)->vertexData->vertexCount);
      // Rebuilt after the set-up: in the line's group.
      EXPECT_EQ(98, horizon.m_pGradient->getRenderQueueGroup());
    }
    EXPECT_TRUE(m_Earth->renderOneFrame()) << c.value;
  }
}

TEST_F(SkyGrid, AnAnimatedHideFadesThePartsButNotTheHorizon) {
  EnterSky();
  CStarrySkyGridPart* meridians = Grid().m_Parts.front();
  CHorizonLine* horizon = Grid().m_pHorizon;
  const bool horizonShown = horizon->m_pMain->isVisible();
  const float horizonFade = horizon->m_FadeStart;
  Grid().SetVisible(false, true);
  EXPECT_TRUE(meridians->m_pMain->isVisible());
  EXPECT_GE(meridians->m_FadeStart, 0.0f);
  // The captions go at once.
  ASSERT_TRUE(Grid().m_pText);
  EXPECT_FALSE(Grid().m_pText->m_bVisible);
  for (Ogre::Entity* entity : Grid().m_pText->m_Entities) EXPECT_FALSE(entity->isVisible());
  // The frame clock moves in steps under a second until the fade is over.
  for (int frame = 0; frame < 200 && meridians->IsFading(); ++frame) {
    g_pFrameClock->Time += 0.05f;
    for (CStarrySkyGridPart* part : Grid().m_Parts) part->Update(0.05f);
  }
  EXPECT_FALSE(meridians->IsFading());
  EXPECT_FALSE(meridians->m_pMain->isVisible());
  EXPECT_FALSE(meridians->IsVisible());
  EXPECT_EQ(horizonShown, horizon->m_pMain->isVisible());
  EXPECT_EQ(horizonFade, horizon->m_FadeStart);
}

// The camera stands beside the globe and looks along a direction of the
// world; the scene's own cameras no longer move it.
void LookAlong(CEarth& e, Ogre::Vector3 dir, float fovDegrees) {
  e.m_pCameraManager->m_ActiveCamera = -1;
  dir.normalise();
  Ogre::SceneNode* node = e.m_pCamera->getParentSceneNode();
  node->_setDerivedPosition(dir * 60000.0f);
  Ogre::Vector3 up = Ogre::Vector3::UNIT_Z - dir * dir.z;
  if (up.squaredLength() < 1e-6f) up = Ogre::Vector3::UNIT_X;
  up.normalise();
  node->_setDerivedOrientation(Ogre::Quaternion(dir.crossProduct(up), up, -dir));
  e.m_pCamera->setFOVy(Ogre::Degree(fovDegrees));
}

// The grid adds its lines to the picture.
TEST_F(SkyGrid, TheGridIsDrawn) {
  EnterSky(480, 360);
  CEarth& e = *m_Earth;
  // The sky held still (no fade of the grid, no brightening of the artwork
  // between the two pictures), the grid shown in full.
  g_pFrameClock->Speed = 0.0f;
  Grid().SetVisible(true, false);
  // The camera looks at the equator's first name, with the hours beside it
  // (where the sky camera's own start leaves the view depends on the frames'
  // time).
  const std::vector<Ogre::Vector3> names = Grid().FindPart("HG_Celestial equator")->GetCaptionPositions();
  ASSERT_FALSE(names.empty());
  LookAlong(e, names.front(), e.m_pCamera->getFOVy().valueDegrees());
  e.renderOneFrame();
  auto brightness = [&] {
    e.renderOneFrame();
    double sum = 0;
    const auto pixels = ReadTargetPixels(e.m_pWindow);
    for (const Ogre::ColourValue& c : pixels) sum += (c.r + c.g + c.b) / 3.0;
    return sum / static_cast<double>(pixels.size());
  };
  // The captions write their glyphs: with the sky's own names hidden (they
  // settle from frame to frame), the pixels the captions cover are the only
  // ones that change when the captions go.
  CStarrySky& sky = *e.m_pStarrySky;
  sky.m_bShowConstellationNames = sky.m_bShowStarNames = sky.m_bShowCelestialNames = false;
  ASSERT_TRUE(Grid().m_pText);
  e.renderOneFrame();
  e.renderOneFrame();
  const auto withPixels = ReadTargetPixels(e.m_pWindow);
  Grid().m_pText->m_bVisible = false;
  for (Ogre::Entity* entity : Grid().m_pText->m_Entities) entity->setVisible(false);
  e.renderOneFrame();
  const auto withoutPixels = ReadTargetPixels(e.m_pWindow);
  ASSERT_EQ(withPixels.size(), withoutPixels.size());
  size_t glyphPixels = 0;
  for (size_t k = 0; k < withPixels.size(); ++k) {
    const Ogre::ColourValue d = withPixels[k] - withoutPixels[k];
    glyphPixels += (d.r + d.g + d.b) / 3.0f > 0.1f;
  }
  EXPECT_GT(glyphPixels, 30u);
  Grid().m_pText->m_bVisible = true;
  sky.m_bShowConstellationNames = sky.m_bShowStarNames = sky.m_bShowCelestialNames = true;
  Grid().m_pText->m_bVisible = false;
  const double withoutCaptions = brightness();
  for (CStarrySkyGridPart* part : Grid().m_Parts)
    for (CStarrySkyGridRenderable* r : {part->m_pMain, part->m_pSpecial})
      if (r) r->setVisible(false);
  const double without = brightness();
  EXPECT_GT(withoutCaptions, without + 0.002) << withoutCaptions << " " << without;
}

TEST_F(SkyGrid, LeavingTheSkyLeavesNoGridBehind) {
  Start(320, 240, kSolsticeNightUnix);
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  ASSERT_TRUE(e.renderOneFrame());
  auto count = [&](const char* type) { return Scene().getMovableObjects(type).size(); };
  auto nodes = [&] { return Scene().getRootSceneNode()->numChildren(); };
  auto gridMaterials = [] {
    size_t n = 0;
    for (const auto& [handle, resource] : Ogre::MaterialManager::getSingleton().getResourceIterator()) {
      const std::string& name = resource->getName();
      for (const char* prefix : {"MeridiansMaterial", "ParallelsMaterial", "EclipticMaterial", "HorizonMaterial",
                                 "Gradient", "StaticText3DMaterial"})
        if (name.rfind(prefix, 0) == 0) ++n;
      if (name.size() > 15 && name.compare(name.size() - 15, 15, "_image_material") == 0) ++n;
    }
    return n;
  };
  auto skyChildren = [&] { return m_Earth->m_pStarrySky->m_pSkyNode->numChildren(); };
  const size_t entities = count("Entity"), renderables = count("SimpleRenderable"), rootChildren = nodes(),
               materials = gridMaterials(), skyNodes = skyChildren();
  const size_t powerObjects = g_pPowerManager->m_Objects.size();
  // The sky seen from the ground takes the globe view's layers away; the
  // user's settings bring them back.
  const bool currents = e.m_pCurrents != nullptr, clouds = e.m_pClouds != nullptr, names = e.m_GeoNamesVisible;
  auto restoreLayers = [&] {
    e.SetCurrentsVisible(currents);
    e.SetCloudsVisible(clouds, false);
    e.SetGeoNamesVisible(names);
  };
  for (int round = 0; round < 2; ++round) {
    e.SetMode("Stellbrook", kEarthMapGeographical);
    ASSERT_TRUE(e.renderOneFrame());
    ASSERT_TRUE(e.m_pSkyGrid);
    EXPECT_GT(count("SimpleRenderable"), renderables);
    EXPECT_GT(gridMaterials(), materials);
    EXPECT_GT(skyChildren(), skyNodes);
    EXPECT_TRUE(Scene().hasEntity("CON_Orion_image"));
    e.SetMode("Quillmere", kEarthMapGeographical);
    restoreLayers();
    ASSERT_TRUE(e.renderOneFrame());
    EXPECT_FALSE(e.m_pSkyGrid);
    EXPECT_EQ(entities, count("Entity")) << "round " << round;
    EXPECT_EQ(renderables, count("SimpleRenderable")) << "round " << round;
    EXPECT_EQ(rootChildren, nodes()) << "round " << round;
    EXPECT_EQ(skyNodes, skyChildren()) << "round " << round;
    EXPECT_FALSE(Ogre::MeshManager::getSingleton().getByName("CON_Orion_image_mesh", Ogre::RGN_AUTODETECT));
    EXPECT_EQ(materials, gridMaterials()) << "round " << round;
    EXPECT_EQ(powerObjects, g_pPowerManager->m_Objects.size()) << "round " << round;
  }
}

// ---- the constellation artwork ----

// A quad mesh of the artwork scene's kind: x, y and uv set 0, with the
// given numbers of corners and 16-bit indices (indices kept within them).
Ogre::Entity* MakeSourceQuad(Ogre::SceneManager* scene, const std::string& name, size_t corners, size_t indices) {
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name + "_src", "General");
  Ogre::SubMesh* sub = mesh->createSubMesh();
  sub->useSharedVertices = false;
  sub->vertexData = new Ogre::VertexData();
  sub->vertexData->vertexCount = corners;
  sub->vertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  sub->vertexData->vertexDeclaration->addElement(0, 12, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
  auto vertices = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
      20, corners, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
  std::vector<float> data;
  for (size_t k = 0; k < corners; ++k) {
    const float x = (k == 1 || k == 2) ? 100.0f : -100.0f, y = k >= 2 ? 100.0f : -100.0f;
    data.insert(data.end(), {x, y, 0.0f, x > 0 ? 1.0f : 0.0f, y > 0 ? 0.0f : 1.0f});
  }
  vertices->writeData(0, data.size() * sizeof(float), data.data());
  sub->vertexData->vertexBufferBinding->setBinding(0, vertices);
  sub->indexData->indexCount = indices;
  sub->indexData->indexBuffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
      Ogre::HardwareIndexBuffer::IT_16BIT, indices, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
  std::vector<uint16_t> list;
  for (size_t k = 0; k < indices; ++k) list.push_back(static_cast<uint16_t>((k * 5 + k / 3) % std::max<size_t>(corners, 1)));
  sub->indexData->indexBuffer->writeData(0, list.size() * sizeof(uint16_t), list.data());
  sub->setMaterialName("BaseWhite");
  mesh->_setBounds(Ogre::AxisAlignedBox(-100, -100, -1, 100, 100, 1));
  mesh->load();
  return scene->createEntity(name, mesh);
}

TEST_F(SkyGrid, EveryConstellationGetsItsArtworkOverItsStars) {
  EnterSky();
  CStarrySky& sky = *m_Earth->m_pStarrySky;
  ASSERT_EQ(89u, sky.m_Constellations.size());
  size_t attached = 0;
  for (const auto& [key, constellation] : sky.m_Constellations) {
    if (!constellation->m_bImageAttached) continue;
    ++attached;
    ASSERT_TRUE(Scene().hasEntity(key + "_image")) << key;
    EXPECT_EQ(42, Scene().getEntity(key + "_image")->getRenderQueueGroup()) << key;
  }
  EXPECT_EQ(89u, attached);
  EXPECT_EQ(89u, sky.GetImageTextureNames().size());
  // The quad covers every figure star: seen from the centre, each star's
  // direction meets the quad's plane inside its corners.
  for (const char* key : {"CON_Orion", "CON_Pisces", "CON_Octans", "CON_Ursa Minor", "CON_Serpens Cauda"}) {
    const CConstellation& c = *sky.m_Constellations.at(key);
    Ogre::Entity* entity = Scene().getEntity(std::string(key) + "_image");
    Ogre::VertexData* data = entity->getMesh()->getSubMesh(0)->vertexData;
    std::vector<uint8_t> bytes(data->vertexCount * 24);
    data->vertexBufferBinding->getBuffer(0)->readData(0, bytes.size(), bytes.data());
    Ogre::Vector3 corner[4];
    for (int k = 0; k < 4; ++k) std::memcpy(corner[k].ptr(), &bytes[24 * k], 12);
    const Ogre::Vector3 normal = (corner[1] - corner[0]).crossProduct(corner[3] - corner[0]).normalisedCopy();
    for (const auto& set : c.m_Figures) {
      for (const auto& line : set) {
        for (uint32_t index : line) {
          const StarEntry& star = sky.m_Stars[index];
          const Ogre::Vector3 u = CStarrySky::StarPosition(star.RightAscension(), star.Declination()).normalisedCopy();
          const Ogre::Vector3 q = u * (corner[0].dotProduct(normal) / u.dotProduct(normal));
          // Inside: on the inner side of all four edges.
          for (int k = 0; k < 4; ++k) {
            const Ogre::Vector3 edge = corner[(k + 1) % 4] - corner[k];
            EXPECT_GE(edge.crossProduct(q - corner[k]).dotProduct(normal), 0.0f) << key << " HD " << star.HD();
          }
        }
      }
    }
  }
}

// Artwork the sky cannot use is skipped with a log line; links to missing
// constellations make no empty entries.
TEST_F(SkyGrid, ArtworkThatFitsNoConstellationIsSkipped) {
  EnterSky();
  CStarrySky& sky = *m_Earth->m_pStarrySky;
  // Only Carina, Orion and Lyra, with Orion's first polyline as every figure.
  const std::vector<uint32_t> figure = sky.m_Constellations.at("CON_Orion")->m_Figures[0].front();
  std::vector<confile::Constellation> records(3);
  const char* names[] = {"Carina", "Orion", "Lyra"};
  for (int k = 0; k < 3; ++k) {
    records[k].name = names[k];
    records[k].figures[0] = records[k].figures[1] = {figure};
  }
  const std::string bytes = confile::Write(records);
  ASSERT_TRUE(sky.LoadConstellations(std::vector<char>(bytes.begin(), bytes.end())));

  Ogre::SceneManager* scratch = Ogre::Root::getSingleton().createSceneManager();
  struct Case {
    const char* entity;
    size_t corners, indices;
    const char* log;
    const char* key;  // the constellation that must stay without artwork
  } cases[] = {
      {"CON_Andromeda", 4, 6, "names no constellation", nullptr},
      {"CON_Orion", 5, 6, "CON_Orion is not one quad", "CON_Orion"},
      {"CON_Lyra", 4, 9, "CON_Lyra is not one quad", "CON_Lyra"},
  };
  for (const Case& c : cases) MakeSourceQuad(scratch, c.entity, c.corners, c.indices);
  MakeSourceQuad(scratch, "CON_Carina", 4, 6);
  LogCapture log;
  Ogre::LogManager::getSingleton().getDefaultLog()->addListener(&log);
  EXPECT_NO_THROW(sky.AttachConstellationImages(scratch));
  Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(&log);
  for (const Case& c : cases) {
    EXPECT_EQ(1, log.CountContaining(c.log)) << c.entity;
    if (c.key) {
      EXPECT_FALSE(sky.m_Constellations.at(c.key)->m_bImageAttached) << c.entity;
    }
  }
  EXPECT_EQ(3u, sky.m_Constellations.size());
  EXPECT_FALSE(sky.m_Constellations.count("CON_Andromeda"));
  const CConstellation& carina = *sky.m_Constellations.at("CON_Carina");
  EXPECT_TRUE(carina.m_bImageAttached);
  EXPECT_TRUE(carina.m_LinkedConstellations.empty());
  EXPECT_EQ(1, log.CountContaining("CON_Carina has no CON_Puppis"));
  EXPECT_EQ(1, log.CountContaining("CON_Carina has no CON_Vela"));
  Ogre::Root::getSingleton().destroySceneManager(scratch);
  // The frame goes on with the artwork there is.
  m_Earth->m_pStarrySky->Update(0.02f, 0.0f, true, nullptr);
  EXPECT_TRUE(m_Earth->renderOneFrame());
  sky.DestroyConstellations();
  EXPECT_FALSE(Scene().hasEntity("CON_Carina_image"));
}

// The camera stands beside the globe and looks at a place of the sky.
void LookAt(CEarth& e, double rightAscension, double declination, float fovDegrees) {
  LookAlong(e,
            e.m_pStarrySky->m_pSkyNode->_getDerivedOrientation() *
                CStarrySky::StarPosition(static_cast<float>(rightAscension), static_cast<float>(declination)),
            fovDegrees);
}

TEST_F(SkyGrid, TheArtworkBrightensWhereTheCameraLooks) {
  EnterSky(480, 360);
  CEarth& e = *m_Earth;
  CStarrySky& sky = *e.m_pStarrySky;
  e.m_TuningControl.SetParameterValue("StarrySky.Stars.TwinkleSpeed", 0.0f);
  Ogre::Entity* orion = Scene().getEntity("CON_Orion_image");
  const Ogre::Vector3 centre = sky.m_Constellations.at("CON_Orion")->m_CentrePoint.normalisedCopy();
  // The artwork's share of the picture around Orion's centre: with it and
  // without it.
  auto share = [&] {
    // Frames of under a second until the brightness settles.
    for (int k = 0; k < 6; ++k) sky.Update(0.5f, 0.0f, true, nullptr);
    Ogre::Camera* camera = e.m_pCamera;
    const Ogre::Vector3 p = camera->getDerivedPosition() + sky.m_pSkyNode->_getDerivedOrientation() * centre * 1.0e6f;
    const Ogre::Vector4 clip = camera->getProjectionMatrix() * (camera->getViewMatrix() * Ogre::Vector4(p.x, p.y, p.z, 1));
    EXPECT_GT(clip.w, 0.0f);
    const int width = static_cast<int>(e.m_pWindow->getWidth()), height = static_cast<int>(e.m_pWindow->getHeight());
    const int cx = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * width);
    const int cy = static_cast<int>((0.5f - clip.y / clip.w * 0.5f) * height);
    EXPECT_TRUE(cx >= 10 && cy >= 10 && cx < width - 10 && cy < height - 10) << cx << "," << cy;
    double sums[2] = {0, 0};
    for (bool shown : {true, false}) {
      orion->setVisible(shown);
      e.renderOneFrame();
      const auto pixels = ReadTargetPixels(e.m_pWindow);
      for (int y = std::max(0, cy - 10); y <= std::min(height - 1, cy + 10); ++y)
        for (int x = std::max(0, cx - 10); x <= std::min(width - 1, cx + 10); ++x) {
          const Ogre::ColourValue& c = pixels[static_cast<size_t>(y) * width + x];
          sums[shown ? 0 : 1] += c.r + c.g + c.b;
        }
    }
    orion->setVisible(true);
    return sums[0] - sums[1];
  };
  // Orion in the middle of the view, then near the edge of a wide view
  // that looks 45 degrees away.
  LookAt(e, 83.0, 0.0, 100.0f);
  const double looked = share();
  LookAt(e, 83.0 + 45.0, 0.0, 100.0f);
  const double away = share();
  EXPECT_GT(away, 0.5) << "the artwork stays faintly in view";
  EXPECT_GT(looked, away * 2.0) << looked << " " << away;
}

// The artwork's textures are small, yet the texture-quality switch reloads
// them: reduced, each loses its top level; full, it comes back whole. Every
// artwork keeps drawing the reloaded texture.
TEST_F(SkyGrid, TheTextureQualityReloadsTheArtworkAtItsSize) {
  EnterSky();
  CEarth& e = *m_Earth;
  CStarrySky& sky = *e.m_pStarrySky;
  const std::set<std::string> names = sky.GetImageTextureNames();
  ASSERT_EQ(89u, names.size());
  // Every artwork's unit draws a loaded sky image of the width, the one the
  // texture manager holds under its name; the artwork that does not, listed.
  auto check = [&](unsigned width, const char* when) {
    std::string wrong;
    for (const auto& [key, constellation] : sky.m_Constellations) {
      const CConstellationImage* image = constellation->m_pImage.get();
      const Ogre::Pass* pass = image && image->m_pEntity ? FirstPass(image->m_pEntity) : nullptr;
      const Ogre::TexturePtr bound =
          pass && pass->getNumTextureUnitStates() > 0 ? pass->getTextureUnitState(0)->_getTexturePtr() : nullptr;
      if (!bound || !names.count(bound->getName()) || !bound->isLoaded() || bound->getWidth() != width ||
          bound != Ogre::TextureManager::getSingleton().getByName(bound->getName(), bound->getGroup()))
        wrong += " " + key + (bound ? " (" + std::to_string(bound->getWidth()) + ")" : "");
    }
    EXPECT_EQ(89u, sky.m_Constellations.size());
    EXPECT_EQ("", wrong) << when << ", " << width << " pixels wide";
  };
  check(128, "at the start");
  LogCapture log;
  Ogre::LogManager::getSingleton().getDefaultLog()->addListener(&log);
  e.SetTexturesQuality(false);
  check(64, "reduced");
  EXPECT_TRUE(e.renderOneFrame());
  e.SetTexturesQuality(true);
  check(128, "full again");
  EXPECT_TRUE(e.renderOneFrame());
  Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(&log);
  EXPECT_EQ(0, log.CountContaining("Cannot reload"));
}

}  // namespace

