// The place names in the scene with the build's archive: the product's mode
// names its archipelagos upright in the settings' language, the names fade
// with the zoom and dim where they overlap, a click on a caption selects its
// place, the groups are filled once, and the location mark follows the end
// of a camera flight.
#include "startup/StartupFixture.h"

#include <OgreBillboard.h>
#include <OgreBillboardSet.h>
#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreLight.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "Engine/Entities/TreesEntityManager.h"
#include "Engine/Fonts/TextureFont.h"
#include "ObjectsDB/ObjectsDB.h"
#include "earth/Earth.h"
#include "earth/EarthCamera.h"
#include "earth/OrbitalControlledCamera.h"
#include "earth/environment/EarthGrass.h"
#include "earth/overlays/EarthGrid.h"
#include "earth/overlays/EarthGridPart.h"
#include "earth/overlays/EarthMark.h"
#include "earth/overlays/EarthText.h"
#include "sky/StarrySky.h"
#include "sky/Sun.h"
#include "support/TargetPixels.h"

namespace {

using startup_test::MakeTestWindow;

constexpr int kArchipelago = 3;

struct Picture {
  unsigned width = 0, height = 0;
  std::vector<Ogre::ColourValue> pixels;
  float Brightness(unsigned x, unsigned y) const {
    const Ogre::ColourValue& c = pixels[static_cast<size_t>(y) * width + x];
    return (c.r + c.g + c.b) / 3.0f;
  }
  // The brightest pixel of a rectangle (clipped to the picture).
  float Max(const Ogre::Vector4& r) const {
    float m = 0;
    const int x0 = std::max(0, static_cast<int>(r.x)), y0 = std::max(0, static_cast<int>(r.y));
    const int x1 = std::min(static_cast<int>(width), static_cast<int>(r.x + r.z));
    const int y1 = std::min(static_cast<int>(height), static_cast<int>(r.y + r.w));
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) m = std::max(m, Brightness(x, y));
    return m;
  }
};

class EarthNames : public ShellTest {
 protected:
  void TearDown() override {
    m_Earth.reset();
    for (HWND w : m_Windows) DestroyWindow(w);
    ShellTest::TearDown();
  }

  void Start(const std::string& language = "en") {
    std::map<std::string, std::string> options = {{"values.txt", "values.txt"},
                                                  {"ShaderWaterEnabled", "True"},
                                                  {"MapID", "Geographical"},
                                                  {"Language", language}};
    m_Earth = std::make_unique<CEarth>();
    HWND w = MakeTestWindow(0, 0, 800, 600);
    m_Windows.push_back(w);
    m_Earth->m_RenderWindows.push_back({w, 800, 600, false, nullptr, nullptr});
    m_Earth->setBasePath(QM_BIN_DIR);
    ASSERT_TRUE(m_Earth->go(&options));
    CEarth& e = *m_Earth;
    e.SetMode("Quillmere", kEarthMapGeographical);
    e.m_StartFadePending = false;
    e.m_pSceneMgr->setAmbientLight(Ogre::ColourValue::White);
    e.SetLightingMode(1);
    // Nothing that moves by itself in the pictures.
    for (EarthEntitiesManager* trees :
         {static_cast<EarthEntitiesManager*>(e.m_pTreesCrowns),
          static_cast<EarthEntitiesManager*>(e.m_pTreesBranches), e.m_pTreesTrunks}) {
      if (trees) trees->m_Visible = false;
    }
    if (e.m_pGrass) e.m_pGrass->m_Visible = false;
    delete e.m_pStarrySky;
    e.m_pStarrySky = nullptr;
  }

  void LookAt(const Ogre::Vector3& point) {
    const Ogre::Vector3 y = point.normalisedCopy();
    Ogre::Vector3 z = (y.crossProduct(-Ogre::Vector3::UNIT_Z)).crossProduct(y);
    if (z.squaredLength() < 1e-6f) z = y.perpendicular();
    z.normalise();
    m_Earth->m_pCameraManager->SetActiveCamera(CEarth::kUserCamera);
    m_Earth->m_pUserCamera->SetPan(Ogre::Quaternion(y.crossProduct(z), y, z));
    m_Earth->m_pUserCamera->Update();
  }

  // Lays the names out as a settled frame would, then draws.
  Picture Grab() {
    CEarth& e = *m_Earth;
    e.m_LayoutChanged = true;
    e.renderOneFrame();
    e.RefreshObjectGroups(e.m_pCamera);
    e.m_pWindow->update();
    Picture p;
    p.width = e.m_pWindow->getWidth();
    p.height = e.m_pWindow->getHeight();
    p.pixels = ReadTargetPixels(e.m_pWindow);
    return p;
  }

  // Starts the scene and lays its names out over the Canary Islands.
  EarthObject& StartOverTheCanaries() {
    Start();
    EarthObject& canaries = Archipelago("Canary Islands");
    LookAt(canaries.position);
    Grab();
    return canaries;
  }

  CEarthObjectsGroup& Group(int i) { return m_Earth->m_ObjectGroups[i]; }
  EarthObject& Archipelago(const std::string& key) {
    for (EarthObject& o : Group(kArchipelago).m_Objects)
      if (o.key == key) return o;
    ADD_FAILURE() << "no archipelago " << key;
    return Group(kArchipelago).m_Objects.front();
  }
  Ogre::Vector4 Rect(const EarthObject& o) { return CEarthObjectsGroup::CaptionRect(o); }
  // The point's place on the screen, in pixels.
  Ogre::Vector2 Screen(const Ogre::Vector3& p) {
    const Ogre::Vector3 ndc = m_Earth->m_pCamera->getProjectionMatrix() * (m_Earth->m_pCamera->getViewMatrix() * p);
    return Ogre::Vector2((ndc.x * 0.5f + 0.5f) * 800, (0.5f - ndc.y * 0.5f) * 600);
  }

  std::unique_ptr<CEarth> m_Earth;
  std::vector<HWND> m_Windows;
};

// The archipelagos are named in the settings' language, beside their points
// and upright; no other group names anything in this mode.
class EarthNamesLanguages : public EarthNames, public ::testing::WithParamInterface<const char*> {};

TEST_P(EarthNamesLanguages, TheProductsModeNamesTheArchipelagos) {
  Start(GetParam());
  CEarth& e = *m_Earth;
  ASSERT_FALSE(Group(kArchipelago).m_Objects.empty());
  EXPECT_FALSE(Group(0).m_Objects.empty());
  EarthObject& canaries = Archipelago("Canary Islands");
  LookAt(canaries.position);
  Picture p = Grab();

  // The label is the database's label in the language, and the caption
  // font has a glyph for every one of its characters.
  const ObjectInfo info = CObjectsDB::getSingleton().GetObjectInfo(canaries.id, true);
  EXPECT_EQ(canaries.label, info.label);
  if (std::string(GetParam()) == "ru") {
    EXPECT_EQ(canaries.label, L"Канарские острова");
  }
  TextureFont* font = Group(kArchipelago).m_pFont;
  ASSERT_NE(font, nullptr);
  for (wchar_t c : canaries.label) {
    if (c == L' ') continue;
    ASSERT_LT(static_cast<size_t>(c), font->m_CharToGlyph.size()) << static_cast<int>(c);
    EXPECT_NE(font->m_CharToGlyph[c], FontFile::kNoGlyph) << static_cast<int>(c);
  }

  // Shown beside its point at the view's centre, as a line of text wider
  // than high, in the caption's colours over the globe: the picture changes
  // inside the caption's rectangle when the names are switched off.
  EXPECT_TRUE(canaries.captionShown);
  const Ogre::Vector4 r = Rect(canaries);
  const Ogre::Vector2 point = Screen(canaries.displayPosition);
  EXPECT_NEAR(point.x, 400, 2);
  EXPECT_NEAR(point.y, 300, 2);
  EXPECT_GT(r.z, 2 * r.w);
  EXPECT_GT(r.w, 8);
  EXPECT_LE(r.x, point.x + r.w);
  EXPECT_GT(r.x + r.z, point.x);
  e.SetGeoNamesVisible(false);
  Picture off = Grab();
  e.SetGeoNamesVisible(true);
  int changed = 0, brighter = 0;
  for (unsigned y = static_cast<unsigned>(r.y); y < static_cast<unsigned>(r.y + r.w); ++y) {
    for (unsigned x = static_cast<unsigned>(r.x); x < static_cast<unsigned>(r.x + r.z); ++x) {
      const float d = p.Brightness(x, y) - off.Brightness(x, y);
      changed += std::fabs(d) > 0.2f;
      brighter += d > 0.2f;
    }
  }
  EXPECT_GT(changed, 40) << "the caption draws nothing";
  EXPECT_GT(brighter, 20) << "the caption's bright letters are missing";
  // Text rows: the letters' ink lies in the rectangle's rows, not above or
  // below them, where an upside-down or misplaced caption would put it.
  int outside = 0;
  for (int dy = 1; dy <= static_cast<int>(r.w / 2); ++dy) {
    for (unsigned x = static_cast<unsigned>(r.x); x < static_cast<unsigned>(r.x + r.z); ++x) {
      for (int y : {static_cast<int>(r.y) - dy - 2, static_cast<int>(r.y + r.w) + dy + 2}) {
        if (y < 0 || y >= static_cast<int>(p.height)) continue;
        outside += p.Brightness(x, y) - off.Brightness(x, y) > 0.2f;
      }
    }
  }
  EXPECT_LT(outside, changed / 4);

  // Of the other groups no caption shows in this mode.
  for (int i = 0; i < CEarth::kObjectGroupCount; ++i) {
    if (i == kArchipelago) continue;
    for (const EarthObject& o : Group(i).m_Objects) EXPECT_FALSE(o.captionShown) << i << " " << o.key;
  }
  EXPECT_EQ(e.m_pPicker->m_SpheresPickable, true);
}

INSTANTIATE_TEST_SUITE_P(TwoLanguages, EarthNamesLanguages, ::testing::Values("en", "ru"));

TEST_F(EarthNames, NamesFadeBetweenTheTunedZooms) {
  Start();
  CEarth& e = *m_Earth;
  EarthObject& canaries = Archipelago("Canary Islands");
  LookAt(canaries.position);
  // The archipelagos' first range: whole up to zoom 0.5, gone from 0.7.
  struct Case {
    float zoom, fade;
  };
  std::vector<float> brightness;
  for (const Case& c : {Case{0.0f, 1.0f}, Case{0.6f, 0.5f}, Case{0.75f, 0.0f}}) {
    e.SetZoom(c.zoom);
    e.m_pUserCamera->Update();
    Picture p = Grab();
    EXPECT_NEAR(Group(kArchipelago).m_Fade1, c.fade, 1e-3f) << c.zoom;
    EXPECT_LE(canaries.fade, c.fade + 1e-3f) << c.zoom;
    EXPECT_EQ(canaries.captionShown, c.fade > 0.1f) << c.zoom;
    if (c.fade > 0) {
      EXPECT_GT(canaries.fade, 0.5f * c.fade) << c.zoom;
    }
  }
}

TEST_F(EarthNames, OfTwoOverlappingNamesTheSmallerDims) {
  Start();
  // Two archipelagos of different size brought next to each other.
  EarthObject& big = Archipelago("British Isles");
  EarthObject& small = Archipelago("Orkney Islands");
  ASSERT_GT(big.size, small.size);
  Ogre::Vector3 next = big.displayPosition;
  next = (next + Ogre::Vector3(0, 150, 0)).normalisedCopy() * big.displayPosition.length();
  small.displayPosition = next;
  // Their neighbour lists were made for the real places.
  if (std::find(big.neighbours.begin(), big.neighbours.end(), &small) == big.neighbours.end())
    big.neighbours.push_back(&small);
  if (std::find(small.neighbours.begin(), small.neighbours.end(), &big) == small.neighbours.end())
    small.neighbours.push_back(&big);
  LookAt(big.displayPosition);
  Picture p = Grab();
  const Ogre::Vector4 a = Rect(big), b = Rect(small);
  ASSERT_TRUE(a.x + a.z > b.x && b.x + b.z > a.x && a.y + a.w > b.y && b.y + b.w > a.y)
      << "the captions do not overlap";
  EXPECT_TRUE(small.pointCovered);
  EXPECT_FALSE(big.pointCovered);
  // The covered name keeps the cover target's share of its alpha.
  EXPECT_NEAR(small.pointAlpha, Group(kArchipelago).m_CoverAlphaTarget, 1e-3f);
  EXPECT_LT(small.fade, 0.6f * big.fade);
  (void)p;
}

// Over the Pacific's island groups (Phoenix and Line, Cook, Society and
// Tuamotu), northern Europe and the Canadian Arctic, from the widest zoom
// to the tour's: what the names layout shows is readable, and no two names
// at more than half their alpha lie on each other.
TEST_F(EarthNames, NoTwoShownNamesOverlapAndNoneIsTooSmallToRead) {
  Start();
  CEarth& e = *m_Earth;
  for (const char* over : {"Phoenix Islands", "Society Islands", "Faroe Islands", "Canadian Arctic Archipelago"}) {
    for (float zoom : {-1.0f, -0.5f, 0.0f}) {
      SCOPED_TRACE(std::string(over) + " at zoom " + std::to_string(zoom));
      LookAt(Archipelago(over).position);
      e.SetZoom(zoom);
      e.m_pUserCamera->Update();
      Grab();
      std::vector<const EarthObject*> shown;
      for (int g = 0; g < CEarth::kObjectGroupCount; ++g) {
        for (const EarthObject& o : Group(g).m_Objects) {
          if (!o.captionShown) continue;
          EXPECT_GE(Rect(o).w, 7.0f) << o.key << " is drawn too small to read";
          if (o.fade > 0.5f) shown.push_back(&o);
        }
      }
      // Zoomed out, this small window has no name large enough to read.
      if (zoom == 0.0f) EXPECT_GT(shown.size(), 3u);
      for (size_t i = 0; i < shown.size(); ++i) {
        for (size_t j = i + 1; j < shown.size(); ++j) {
          const Ogre::Vector4 a = Rect(*shown[i]), b = Rect(*shown[j]);
          EXPECT_FALSE(a.x + a.z > b.x && b.x + b.z > a.x && a.y + a.w > b.y && b.y + b.w > a.y)
              << shown[i]->key << " and " << shown[j]->key << " overlap";
        }
      }
    }
  }
}

// Over the forests of the islands between Asia and Australia, at the zoom
// where the archipelagos are named at their points and at the closest,
// where they are named along their paths: the names stand in front of the
// trees and the grass, and no crown hides a letter of them.
TEST_F(EarthNames, NamesOverAForestKeepEveryLetterInFrontOfTheTrees) {
  Start();
  CEarth& e = *m_Earth;
  // Nothing moves between the pictures: the water, the currents and the
  // clouds are off, and the scene's clock (the trees' and the grass's sway)
  // stands still. The grid's lines would count as letters where they cross
  // a name's outline.
  g_pFrameClock->Speed = 0.0f;
  e.SetWaterAnimated(false);
  e.SetCurrentsVisible(false);
  e.SetCloudsVisible(false, false);
  e.SetGridVisible(false, false);
  auto showTrees = [&](bool on) {
    for (EarthEntitiesManager* trees :
         {static_cast<EarthEntitiesManager*>(e.m_pTreesCrowns),
          static_cast<EarthEntitiesManager*>(e.m_pTreesBranches), e.m_pTreesTrunks}) {
      if (trees) trees->m_Visible = on;
    }
    if (e.m_pGrass) {
      e.m_pGrass->m_Visible = on;
      e.m_pGrass->SetScale(CEarth::GrassAlphaForZoom(e.m_Zoom.load()));
    }
  };
  struct Case {
    const char* over;
    float zoom;
  };
  int forested = 0;
  for (const Case& c : {Case{"Malay Archipelago", 0.5f}, Case{"Maluku Islands", 0.5f}, Case{"Philippine Islands", 0.5f},
                        Case{"Bismarck Archipelago", 0.5f}, Case{"Maluku Islands", 1.0f},
                        Case{"Bismarck Archipelago", 1.0f}, Case{"Solomon Islands", 1.0f}}) {
    SCOPED_TRACE(std::string(c.over) + " at zoom " + std::to_string(c.zoom));
    LookAt(Archipelago(c.over).position);
    e.SetZoom(c.zoom);
    e.m_pUserCamera->Update();
    showTrees(false);
    const Picture named = Grab();
    e.SetGeoNamesVisible(false);
    const Picture bare = Grab();
    e.SetGeoNamesVisible(true);
    showTrees(true);
    const Picture forest = Grab();
    // The letters: the names' bright pixels over the ground; the trees: what
    // they change elsewhere.
    int letters = 0, hidden = 0, trees = 0;
    for (unsigned y = 0; y < named.height; ++y) {
      for (unsigned x = 0; x < named.width; ++x) {
        const bool letter = named.Brightness(x, y) - bare.Brightness(x, y) > 0.4f;
        const bool changed = std::fabs(forest.Brightness(x, y) - named.Brightness(x, y)) > 0.1f;
        letters += letter;
        hidden += letter && changed;
        trees += !letter && changed;
      }
    }
    EXPECT_GT(letters, 300) << "the names are not drawn";
    EXPECT_EQ(hidden, 0) << "of " << letters << " letter pixels, " << hidden << " are hidden by trees";
    forested += trees > 2000;
  }
  // Trees stand around the names in most of these views.
  EXPECT_GE(forested, 5);
}

// The camera jumps to a new place and zoom at once (the wheel's steps and
// the keys move it so): in the frames drawn after the jump, a name is dimmed
// only where a name it yields to now lies on it, and no two names at full
// alpha lie on each other.
TEST_F(EarthNames, AfterTheCameraJumpsTheNamesYieldWhereTheyNowOverlap) {
  Start();
  CEarth& e = *m_Earth;
  uint64_t milliseconds = 0;
  g_pFrameClock->Source = [&milliseconds] { return milliseconds; };
  g_pFrameClock->LastSeconds = g_pFrameClock->ReadSeconds();
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      milliseconds += 250;
      e.renderOneFrame();
    }
  };
  auto overlap = [](const Ogre::Vector4& a, const Ogre::Vector4& b) {
    return a.x + a.z > b.x && b.x + b.z > a.x && a.y + a.w > b.y && b.y + b.w > a.y;
  };
  struct Jump {
    const char* from;
    float fromZoom;
    const char* to;
    float toZoom;
  };
  for (const Jump& j : {Jump{"Canary Islands", 1.0f, "Maluku Islands", 0.5f}, Jump{"Malay Archipelago", 0.3f,
                                                                                  "Malay Archipelago", 0.5f},
                        Jump{"Greater Antilles", 0.0f, "Lesser Antilles", 0.4f},
                        Jump{"Faroe Islands", 0.0f, "British Isles", 0.3f}}) {
    SCOPED_TRACE(std::string(j.from) + " to " + j.to);
    LookAt(Archipelago(j.from).position);
    e.SetZoom(j.fromZoom);
    e.m_pUserCamera->Update();
    frames(6);
    LookAt(Archipelago(j.to).position);
    e.SetZoom(j.toZoom);
    e.m_pUserCamera->Update();
    frames(6);
    const auto& objects = Group(kArchipelago).m_Objects;
    int shown = 0;
    for (const EarthObject& a : objects) {
      if (!a.captionShown) continue;
      ++shown;
      const Ogre::Vector4 ra = Rect(a);
      if (a.pointCovered) {
        bool under = false;
        for (const EarthObject* b : a.neighbours) under |= b->captionShown && !b->pointCovered && overlap(Rect(*b), ra);
        EXPECT_TRUE(under) << a.key << " is dimmed with no name on it";
      }
      for (const EarthObject& b : objects) {
        if (&b == &a || a.key > b.key || !b.captionShown || a.fade < 0.9f || b.fade < 0.9f) continue;
        EXPECT_FALSE(overlap(ra, Rect(b))) << a.key << " and " << b.key << " overlap at full alpha";
      }
    }
    EXPECT_GT(shown, 3);
  }
}

// A mode switch lays its names out again on the next frame, also while the
// camera stands still: a cover state the switch left behind does not stay.
TEST_F(EarthNames, AModeSwitchLaysTheNamesOutOnTheNextFrame) {
  EarthObject& canaries = StartOverTheCanaries();
  CEarth& e = *m_Earth;
  for (const char* mode : {"Ambrosen", "Quillmere"}) {
    SCOPED_TRACE(mode);
    // The switch changes what covers what (here: a stale state its own
    // layout mends), so that its layout takes more than one round.
    ASSERT_FALSE(canaries.pointCovered);
    canaries.pointCovered = true;
    e.SetMode(mode, kEarthMapGeographical);
    // No camera moves the view: only the switch asks for a new layout.
    e.m_pCameraManager->m_ActiveCamera = -1;
    ASSERT_TRUE(canaries.hasCaption && canaries.inView);
    ASSERT_FALSE(canaries.pointCovered);
    canaries.pointCovered = true;
    e.renderOneFrame();
    EXPECT_FALSE(canaries.pointCovered);
    LookAt(canaries.position);
    Grab();
  }
}

TEST_F(EarthNames, AClickOnACaptionSelectsItsPlace) {
  EarthObject& canaries = StartOverTheCanaries();
  ASSERT_TRUE(canaries.captionShown);
  CEarth& e = *m_Earth;
  // The caption stands for the place like the highlighted countries'.
  auto text = std::make_shared<CObjectPicker::CTextObject>(canaries.id, Group(kArchipelago).m_pCaptions, &canaries,
                                                           e.m_pPicker->m_EarthRadius);
  e.m_pPicker->AddObject(text);
  const Ogre::Vector4 r = Rect(canaries);
  // Far right in the caption, away from the place's own point.
  const int x = static_cast<int>(r.x + r.z - 3), y = static_cast<int>(r.y + r.w / 2);
  e.PickObject(x, y);
  EXPECT_EQ(e.m_PopupObjectID, canaries.id);
  // A hidden caption is not hit.
  e.ClearSelection();
  e.m_PickCandidates.clear();
  e.m_pPicker->RemoveObject(text);
  EXPECT_FALSE(text->Intersect(e.m_pPicker->m_Ray, -5, -5).hit);
  Group(kArchipelago).m_pCaptions->SetItemParameters(CEarthObjectsGroup::CaptionID(canaries), Ogre::Vector2(x, y), 0,
                                                     0, 1);
  EXPECT_FALSE(text->Intersect(e.m_pCamera->getCameraToViewportRay(x / 800.0f, y / 600.0f), x, y).hit);

  // The highlighted countries' captions are pickable text objects.
  int texts = 0;
  for (const auto& object : e.m_EarthPickObjects) texts += object->GetKind() == CObjectPicker::KIND_TEXT;
  EXPECT_GE(texts, 10);
}

TEST_F(EarthNames, GroupsAreFilledOncePerRun) {
  Start();
  CEarth& e = *m_Earth;
  std::vector<size_t> counts;
  for (CEarthObjectsGroup& g : e.m_ObjectGroups) counts.push_back(g.m_Objects.size());
  // As when the database holds no plain city: a reload must not fill the
  // other groups again.
  for (CEarthObjectsGroup& g : e.m_ObjectGroups)
    for (EarthObject& o : g.m_Objects) o.neighbours.clear();
  Group(0).m_Objects.clear();
  counts[0] = 0;
  e.UnloadEarthScene();
  e.LoadEarthScene();
  for (int i = 0; i < CEarth::kObjectGroupCount; ++i) EXPECT_EQ(Group(i).m_Objects.size(), counts[i]) << i;
  EXPECT_EQ(GetObjectGroupName(3), "Archipelago");
  EXPECT_EQ(GetObjectGroupName(12), "Unknown");
  EXPECT_EQ(GetObjectGroupName(-1), "Unknown");
  // A city with custom property 2 is a capital only.
  for (const EarthObject& o : Group(10).m_Objects) EXPECT_EQ(o.customProp, 2);
  for (const EarthObject& o : Group(9).m_Objects) EXPECT_EQ(o.customProp, 1);
  EXPECT_EQ(Group(8).m_PlacementFlags, 3);
  EXPECT_EQ(Group(11).m_PlacementFlags, 3);
  EXPECT_EQ(Group(0).m_PlacementFlags, 0);
  EXPECT_EQ(Group(1).m_ShadowColour, Ogre::ColourValue::White);
  for (int i = 0; i < CEarth::kObjectGroupCount; ++i) {
    if (!Group(i).m_pCaptions) continue;
    for (Ogre::Entity* entity : Group(i).m_pCaptions->m_Entities) {
      if (!entity) continue;
      EXPECT_EQ(entity->getRenderQueueGroup(), 70 + 2 * i) << i;
      // The names' mark in the depth buffer has the shape of their outline,
      // in the group's own font (italic for some groups); it alone writes
      // depth, the outline and the glyphs leave it.
      Ogre::Technique* technique = entity->getSubEntity(0)->getTechnique();
      Ogre::Pass* shadow = technique->getPass("Shadow");
      Ogre::Pass* main = technique->getPass("Main");
      Ogre::Pass* depth = technique->getPass("Depth");
      ASSERT_NE(shadow, nullptr) << i;
      ASSERT_NE(main, nullptr) << i;
      ASSERT_NE(depth, nullptr) << i;
      EXPECT_EQ(depth->getTextureUnitState(0)->getTextureName(), shadow->getTextureUnitState(0)->getTextureName()) << i;
      EXPECT_FALSE(shadow->getDepthWriteEnabled()) << i;
      EXPECT_FALSE(main->getDepthWriteEnabled()) << i;
      EXPECT_TRUE(depth->getDepthWriteEnabled()) << i;
    }
  }
  EXPECT_EQ(Group(2).m_pFont, e.m_pItalicFont);
}

TEST_F(EarthNames, NamesFollowTheSettingsAndTheLightArrayIsOneFloatACaption) {
  EarthObject& canaries = StartOverTheCanaries();
  ASSERT_TRUE(canaries.captionShown);
  CEarth& e = *m_Earth;
  // The light values reach the program one float a caption.
  const CEarthText* text = Group(kArchipelago).m_pCaptions;
  const int batch = canaries.captionID.first;
  Ogre::Entity* entity = text->m_Entities[batch];
  Ogre::Pass* main = entity->getSubEntity(0)->getTechnique()->getPass("Main");
  ASSERT_NE(main, nullptr);
  const Ogre::GpuProgramParametersSharedPtr& params = main->getVertexProgramParameters();
  const Ogre::GpuConstantDefinition* light = params->_findNamedConstantDefinition("light");
  ASSERT_NE(light, nullptr);
  const float* values = params->getFloatPointer(light->physicalIndex);
  const std::vector<float>& expected = text->m_Batches[batch].m_Light;
  for (size_t i = 0; i < expected.size() && i < 100; ++i) EXPECT_FLOAT_EQ(values[i], expected[i]) << i;

  // Names off: nothing is shown, the points hide; on again, they return.
  e.SetGeoNamesVisible(false);
  EXPECT_FALSE(canaries.captionShown);
  for (CEarthObjectsGroup& g : e.m_ObjectGroups) {
    if (g.m_pPoints) {
      EXPECT_FALSE(g.m_pPoints->isVisible());
    }
  }
  // The grid's captions follow the names switch.
  ASSERT_NE(e.m_pGrid, nullptr);
  ASSERT_FALSE(e.m_pGrid->m_Parts.empty());
  for (CEarthGridPart* part : e.m_pGrid->m_Parts) EXPECT_FALSE(part->m_CaptionsVisible);
  e.SetGeoNamesVisible(true);
  EXPECT_TRUE(canaries.captionShown);
  for (CEarthGridPart* part : e.m_pGrid->m_Parts) EXPECT_TRUE(part->m_CaptionsVisible);
  // The political map keeps the archipelagos in this mode; the countries
  // stay hidden.
  e.SetMapType(kEarthMapPolitical);
  EXPECT_TRUE(canaries.captionShown);
  for (const EarthObject& o : Group(11).m_Objects) EXPECT_FALSE(o.captionShown);

  // An outline texture that cannot be loaded leaves the batch without it
  // and the texture manager's default mipmap count as it was.
  Ogre::TextureManager::getSingleton().setDefaultNumMipmaps(3);
  {
    CEarthText broken(e.m_pSceneMgr, e.m_pFont, "NoSuchOutline.tga", "EarthText");
    broken.AddText(L"Test", Ogre::ColourValue::White, 0, false);
    broken.Build();
    EXPECT_EQ(broken.m_Entities.size(), 1u);
  }
  EXPECT_EQ(Ogre::TextureManager::getSingleton().getDefaultNumMipmaps(), 3u);
}

// The tuned letter spacings reach the groups' captions (italic for the
// islands, archipelagos, ocean objects and lakes), and a new padding of
// either font builds the captions again; the archipelago name stays in
// place and wider letters make a wider caption.
TEST_F(EarthNames, SpacingAndPaddingKeysRebuildTheCaptions) {
  EarthObject& canaries = StartOverTheCanaries();
  ASSERT_TRUE(canaries.captionShown);
  CEarth& e = *m_Earth;
  const float width = Rect(canaries).z;
  const CEarthText* before = Group(kArchipelago).m_pCaptions;
  ASSERT_NE(before, nullptr);

  e.m_TuningControl.SetParameterValue("TextLetterSpacing", 4.0f);
  e.m_TuningControl.SetParameterValue("TextLetterSpacingItalic", 20.0f);
  for (int i = 0; i < CEarth::kObjectGroupCount; ++i) {
    const bool italic = i == 2 || i == 3 || i == 6 || i == 8;
    EXPECT_FLOAT_EQ(Group(i).m_LetterSpacing, italic ? 20.0f : 4.0f) << i;
  }
  const CEarthText* spaced = Group(kArchipelago).m_pCaptions;
  ASSERT_NE(spaced, nullptr);
  EXPECT_GT(spaced->m_LetterSpacing, 0.0f);
  Grab();
  ASSERT_TRUE(canaries.captionShown);
  EXPECT_GT(Rect(canaries).z, width + 10) << "the spacing did not reach the caption";

  e.m_TuningControl.SetParameterValue("TextLetterSpacingItalic", 0.0f);
  const float padding = e.m_pFont->m_Padding.x;
  e.m_TuningControl.SetParameterValue("FontPaddingX", padding + 2.0f);
  EXPECT_FLOAT_EQ(e.m_pFont->m_Padding.x, padding + 2.0f);
  Grab();
  EXPECT_TRUE(canaries.captionShown);
  EXPECT_NEAR(Rect(canaries).z, width, width * 0.2f);
  EXPECT_FLOAT_EQ(Group(kArchipelago).m_pCaptions->m_LetterSpacing, 0.0f);
}

TEST_F(EarthNames, TheMarkShowsNearTheEndOfAFlightAndHidesByItself) {
  Start();
  CEarth& e = *m_Earth;
  ASSERT_NE(e.m_pMark, nullptr);
  EXPECT_FALSE(e.m_pMark->IsAnimating());
  e.m_pCameraManager->SetActiveCamera(CEarth::kUserCamera);
  COrbitalControlledCamera& camera = *e.m_pUserCamera;
  e.m_FlyToTarget = Ogre::Vector3(0, 0, 18531.689f);
  // A flight of 2 s that began 1.4 s ago: 0.6 s remain, no mark yet.
  camera.m_AnimationType = 1;
  camera.m_AnimationDuration = 2.0f;
  camera.m_AnimationStart = camera.m_AnimationTimer.GetElapsed() - 1.4f;
  e.UpdateMark();
  EXPECT_FALSE(e.m_pMark->IsAnimating());
  // 0.4 s remain: the mark shows at the target.
  camera.m_AnimationStart -= 0.2f;
  e.UpdateMark();
  ASSERT_TRUE(e.m_pMark->IsAnimating());
  EXPECT_EQ(e.m_pMark->m_pSet->getBillboard(0)->getPosition(), e.m_FlyToTarget);
  // The flight ends; the mark runs its course in the frame clock's time
  // and hides itself 2.2 s after it showed.
  camera.m_AnimationType = 0;
  auto advance = [&](float seconds) {
    g_pFrameClock->Time += seconds;
    e.UpdateMark();
  };
  advance(1.0f);
  advance(1.1f);
  EXPECT_TRUE(e.m_pMark->IsAnimating());
  advance(0.15f);
  EXPECT_FALSE(e.m_pMark->IsAnimating());
  // After the user's first fly-to the mark no longer shows.
  camera.m_AnimationType = 1;
  e.FlyTo(Ogre::Vector3(0, 18531.689f, 0));
  camera.m_AnimationType = 1;
  camera.m_AnimationStart = camera.m_AnimationTimer.GetElapsed() - 1.9f;
  e.UpdateMark();
  EXPECT_FALSE(e.m_pMark->IsAnimating());
  camera.m_AnimationType = 0;
}

}  // namespace
