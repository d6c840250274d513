// Names along paths: the groups built with the globe, their captions with
// the keys kept per language, the fade with the zoom, their visibility with
// the names switch, the mode and the map, and the names in pictures.
#include "earth/EarthSceneFixture.h"
#include "earth/FixtureScenes.h"

#include <OgreEntity.h>
#include <OgreHardwareVertexBuffer.h>
#include <OgreSubMesh.h>

#include <algorithm>
#include <vector>
#include <cstring>

#include "Engine/Fonts/StaticText3D.h"
#include "Engine/Fonts/StaticText3DPickerObject.h"
#include "Engine/Fonts/TextureFont.h"
#include "ObjectsDB/ObjectsDB.h"
#include "earth/environment/EarthGrass.h"
#include "earth/overlays/PathCaptions.h"

namespace {

TEST(PathCaptionEnd, TheCaptionIsAsLongAsItsGlyphsAndGaps) {
  struct Case {
    int length;
    float spacing, size, width, pathLength, start, end;
  } cases[] = {
      {10, 0.01f, 1.0f, 0.05f, 2.0f, 0.1f, 0.17f},  // (9 x 0.01 + 0.05) / 2 + 0.1
      {1, 0.5f, 2.0f, 0.1f, 1.0f, 0.0f, 0.2f},      // one letter: no gap
      {10, 0.01f, 1.0f, 0.05f, 0.0f, 0.3f, 0.3f},   // a path without length ends where it starts
  };
  for (const Case& c : cases)
    EXPECT_NEAR(CPathCaptions::CaptionEnd(c.length, c.spacing, c.size, c.width, c.pathLength, c.start), c.end, 1e-6f)
        << c.length << " " << c.pathLength;
}

class EarthPathCaptions : public EarthSceneFixture {
 protected:
  CPathCaptions* Group(const std::string& name) {
    for (CEarth::PathCaptionGroup& g : m_Earth->m_PathCaptionGroups)
      if (g.record.name == name) return g.captions;
    return nullptr;
  }
};

TEST_F(EarthPathCaptions, TheGlobeBringsItsGroupsWithTheirCaptions) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  ASSERT_EQ(e.m_PathCaptionGroups.size(), 3u);
  CPathCaptions* seas = Group("Seas");
  ASSERT_NE(seas, nullptr);
  EXPECT_EQ(seas->m_Captions.size(), 50u);
  EXPECT_EQ(Group("Oceans")->m_Captions.size(), 5u);
  ASSERT_TRUE(seas->m_Captions.count("Baltic_Sea"));
  const CPathCaptions::Caption& baltic = seas->m_Captions.at("Baltic_Sea");
  EXPECT_EQ(baltic.objectName, "SEA_Baltic Sea");
  EXPECT_EQ(baltic.length, 10);
  EXPECT_GT(baltic.width, 0.0f);
  const auto ids = CObjectsDB::getSingleton().GetSplineObjectIDs("SEA_Baltic Sea");
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(baltic.objectId, *ids.begin());
  // The English keys start from the group's and the End is written back.
  TuningControl& t = e.m_TuningControl;
  const float size = t.GetOrCreateParameter("Seas.Captions.Baltic_Sea.en.Size", -1).m_Value;
  EXPECT_EQ(size, t.GetOrCreateParameter("Seas.Size", -1).m_Value);
  const float end = t.GetOrCreateParameter("Seas.Captions.Baltic_Sea.en.End", -1).m_Value;
  EXPECT_NEAR(end, CPathCaptions::CaptionEnd(baltic.length, t.GetOrCreateParameter("Seas.LetterSpacing", 0).m_Value, size,
                                             baltic.width, baltic.path.GetLength(), 0.0f),
              1e-3f);
  EXPECT_GT(end, 0.0f);
  EXPECT_LT(end, 1.0f) << "the name fits its path";
  // A new size moves the English End.
  t.SetParameterValue("Seas.Captions.Baltic_Sea.en.Size", size * 2);
  EXPECT_NEAR(t.GetOrCreateParameter("Seas.Captions.Baltic_Sea.en.End", -1).m_Value,
              CPathCaptions::CaptionEnd(baltic.length, 0.0f, size * 2, baltic.width, baltic.path.GetLength(), 0.0f),
              1e-3f);
  // The names are pickable and the positions answer for the object.
  EXPECT_EQ(seas->m_PickObjects.size(), 50u);
  EXPECT_NE(std::find(e.m_pPicker->m_Objects.begin(), e.m_pPicker->m_Objects.end(),
                      std::static_pointer_cast<CObjectPicker::CObject>(seas->m_PickObjects.front())),
            e.m_pPicker->m_Objects.end());
  EXPECT_EQ(seas->GetCaptionPositions(baltic.objectId).size(), 1u);
  // No pick band stays in the scene.
  EXPECT_FALSE(e.m_pSceneMgr->hasEntity("SEA_Baltic Sea"));

  // Leaving the globe takes them away.
  e.UnloadEarthScene();
  EXPECT_TRUE(e.m_PathCaptionGroups.empty());
}

TEST_F(EarthPathCaptions, APathOfFewerThanTwoPointsGetsNoCaption) {
  Start();
  CEarth& e = *m_Earth;
  CObjectsDB& db = CObjectsDB::getSingleton();
  ASSERT_FALSE(db.GetSplineObjectIDs("SEA_Baltic Sea").empty());
  ASSERT_FALSE(db.GetSplineObjectIDs("SEA_North Sea").empty());
  // Path keys with '_' name their objects themselves; the prefix of the
  // group matches no node of the scene.
  FixtureScenes files;
  ScenePack::Scene scene;
  FixtureScenes::AddPath(scene, "SEA_Baltic Sea01", {FixtureScenes::Arc()[1]});
  FixtureScenes::AddPath(scene, "SEA_North Sea01", FixtureScenes::Arc());
  ASSERT_TRUE(files.Write(scene, "short_paths.SSS"));
  files.Publish();
  {
    CPathCaptions captions("FixturePaths", "FIXTURE", "short_paths.SSS", &e.m_TuningControl, e.m_pFont, true);
    EXPECT_EQ(captions.m_Captions.size(), 1u);
    EXPECT_EQ(captions.m_Captions.count("SEA_North_Sea"), 1u);
    EXPECT_EQ(captions.m_Captions.count("SEA_Baltic_Sea"), 0u);
    EXPECT_EQ(captions.m_PickObjects.size(), 1u);
    EXPECT_FALSE(e.m_pSceneMgr->hasSceneNode("Dummy_SEA_Baltic Sea01_00"));
  }
  // Nothing of it stays in the scene.
  EXPECT_FALSE(e.m_pSceneMgr->hasSceneNode("Dummy_SEA_North Sea01_00"));
}

TEST_F(EarthPathCaptions, AnotherLanguageStartsFromTheEnglishKeysAndWritesNoEnd) {
  Start("de");
  CEarth& e = *m_Earth;
  TuningControl& t = e.m_TuningControl;
  e.SetMode("Quillmere", kEarthMapGeographical);
  CPathCaptions* seas = Group("Seas");
  ASSERT_NE(seas, nullptr);
  ASSERT_TRUE(seas->m_Captions.count("Baltic_Sea"));
  EXPECT_EQ(seas->m_Captions.at("Baltic_Sea").length, 6);  // "Ostsee"
  EXPECT_TRUE(t.HasParameter("Seas.Captions.Baltic_Sea.de.Size"));
  EXPECT_EQ(t.GetOrCreateParameter("Seas.Captions.Baltic_Sea.de.Size", -1).m_Value,
            t.GetOrCreateParameter("Seas.Captions.Baltic_Sea.en.Size", -2).m_Value);
  EXPECT_FALSE(t.HasParameter("Seas.Captions.Baltic_Sea.de.End"));
  t.SetParameterValue("Seas.Captions.Baltic_Sea.de.Size", 3.0f);
  EXPECT_FALSE(t.HasParameter("Seas.Captions.Baltic_Sea.de.End"));
}

TEST_F(EarthPathCaptions, TheNamesFadeAndFollowTheSwitchTheModeAndTheMap) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  CPathCaptions* seas = Group("Seas");
  CPathCaptions* archipelagos = Group("Archipelagos");
  ASSERT_NE(seas, nullptr);
  ASSERT_NE(archipelagos, nullptr);
  struct Case {
    float lo, hi, minAlpha, maxAlpha, zoom, alpha;
  } cases[] = {
      {-1, 0, 0, 1, -1, 0},   {-1, 0, 0, 1, -0.5f, 0.5f}, {-1, 0, 0, 1, 1, 1},
      {-1, 0, 0.2f, 1, -1, 0.2f},  // never below MinAlpha
      {0.3f, 0.3f, 0, 1, 0.2f, 0},  // equal limits: a step
      {0.3f, 0.3f, 0, 1, 0.3f, 1},
  };
  for (const Case& c : cases) {
    seas->m_ScaleLimitMin = c.lo;
    seas->m_ScaleLimitMax = c.hi;
    seas->m_MinAlpha = c.minAlpha;
    seas->m_MaxAlpha = c.maxAlpha;
    seas->m_Zoom = c.zoom;
    EXPECT_NEAR(seas->FadeAlpha(), c.alpha, 1e-5f) << c.lo << " " << c.hi << " " << c.zoom;
  }
  EXPECT_TRUE(seas->m_Visible);
  e.SetZoom(0.0f);
  EXPECT_EQ(seas->m_Zoom, 0.0f);

  e.m_GeoNamesVisible = false;
  e.UpdateObjectTypesVisibility();
  EXPECT_FALSE(seas->m_Visible);
  EXPECT_FALSE(seas->m_pText->m_bVisible);
  e.m_GeoNamesVisible = true;
  e.UpdateObjectTypesVisibility();
  EXPECT_TRUE(seas->m_Visible);
  // Land shapes hide their flagged names on the political map only.
  EXPECT_TRUE(archipelagos->m_ShowFlagged);
  e.SetMode("Ambrosen", kEarthMapGeographical);
  e.SetMode("Quillmere", kEarthMapPolitical);
  archipelagos = Group("Archipelagos");
  ASSERT_NE(archipelagos, nullptr);
  EXPECT_FALSE(archipelagos->m_ShowFlagged);
}

TEST_F(EarthPathCaptions, SeaNamesAreDrawnAlongTheirPaths) {
  Start();
  CEarth& e = *m_Earth;
  e.SetCurrentsVisible(false);
  e.SetGridVisible(false, false);
  e.SetMode("Quillmere", kEarthMapGeographical);
  e.m_pGrass->m_Visible = false;
  LookAt(40.0f, 20.0f);  // the Mediterranean
  e.SetZoom(0.2f);
  e.m_pUserCamera->Update();
  const auto with = Grab(0.05f);
  e.m_GeoNamesVisible = false;
  e.UpdateObjectTypesVisibility();
  const auto without = Grab(0.05f);
  EXPECT_GT(Differing(with, without), 30u);
}

}  // namespace

namespace {

struct GlyphQuad {
  Ogre::Vector3 corner[4];
  int item;
};

std::vector<GlyphQuad> QuadsOf(Ogre::Entity* entity) {
  struct Vertex {
    float position[4];
    uint32_t colour;
    float uv[2];
  };
  Ogre::SubMesh* sub = entity->getMesh()->getSubMesh(0);
  const auto& buffer = sub->vertexData->vertexBufferBinding->getBuffer(0);
  std::vector<Vertex> v(sub->indexData->indexCount / 6 * 4);
  const void* p = buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY);
  std::memcpy(v.data(), p, v.size() * sizeof(Vertex));
  buffer->unlock();
  std::vector<GlyphQuad> quads(v.size() / 4);
  for (size_t q = 0; q < quads.size(); ++q) {
    for (int c = 0; c < 4; ++c)
      quads[q].corner[c] = Ogre::Vector3(v[4 * q + c].position[0], v[4 * q + c].position[1], v[4 * q + c].position[2]);
    quads[q].item = static_cast<int>(v[4 * q].position[3]);
  }
  return quads;
}

}  // namespace

// Every letter of every name stands after the one before it: a glyph that
// falls back onto its neighbour reads as a letter missing from the name.
class EarthPathCaptionLetters : public EarthPathCaptions, public ::testing::WithParamInterface<const char*> {};

// The longest names are the translated ones: every language's name must fit
// its path, or the glyphs past its end pile up on the last one.
TEST_P(EarthPathCaptionLetters, EveryLetterOfEveryNameStandsAfterTheOneBefore) {
  Start(GetParam());
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  size_t names = 0;
  for (CEarth::PathCaptionGroup& group : e.m_PathCaptionGroups) {
    CPathCaptions* captions = group.captions;
    ASSERT_NE(captions, nullptr);
    for (auto& [key, caption] : captions->m_Captions) {
      const CStaticText3D::TextItem& item = caption.text->GetText(caption.id);
      Ogre::Entity* entity = caption.text->m_Entities.at(caption.id.batch);
      ASSERT_NE(entity, nullptr);
      std::vector<GlyphQuad> quads;
      for (const GlyphQuad& q : QuadsOf(entity))
        if (q.item == caption.id.slot) quads.push_back(q);
      // Every glyph of the font gets a quad, spaces too.
      TextureFont* font = caption.text->m_pFont;
      std::vector<std::pair<wchar_t, GlyphQuad>> glyphs;
      for (wchar_t ch : item.text) {
        if (!font->GetGlyph(ch).valid) continue;
        ASSERT_LT(glyphs.size(), quads.size()) << key;
        glyphs.push_back({ch, quads[glyphs.size()]});
      }
      for (size_t i = 1; i < glyphs.size(); ++i) {
        const TextureFont::Glyph& a = font->GetGlyph(glyphs[i - 1].first);
        const TextureFont::Glyph& b = font->GetGlyph(glyphs[i].first);
        const GlyphQuad& qa = glyphs[i - 1].second;
        const GlyphQuad& qb = glyphs[i].second;
        if (a.width <= 0 || a.height <= 0 || a.advance <= 0) continue;
        // The glyph scale and the path's direction from the quad before.
        const float G = (qa.corner[3] - qa.corner[0]).length() / a.height;
        const Ogre::Vector3 along = (qa.corner[1] - qa.corner[0]).normalisedCopy();
        // The pen moves by at least most of the advance (kerning and the
        // letter spacing may narrow it a little, never to nothing).
        const float pen = (qb.corner[0] - qa.corner[0]).dotProduct(along) - (b.offsetX - a.offsetX) * G;
        EXPECT_GT(pen, 0.5f * a.advance * G)
            << group.record.name << " " << key << ": '" << char(glyphs[i].first) << "' (glyph " << i
            << ") falls back onto '" << char(glyphs[i - 1].first) << "'";
      }
      ++names;
    }
  }
  EXPECT_GT(names, 100u);
}

INSTANTIATE_TEST_SUITE_P(Languages, EarthPathCaptionLetters, ::testing::Values("en", "fr", "ru"));

// An archipelago is named at its point (the archipelago group) or along its
// path, never by both at once: as the camera comes closer one name fades out
// before the other fades in. At every zoom, the wheel's steps from the whole
// globe included, at most one of the two is shown.
TEST_F(EarthPathCaptions, AnArchipelagoIsNamedAtItsPointOrAlongItsPathNotBoth) {
  Start();
  CEarth& e = *m_Earth;
  e.SetMode("Quillmere", kEarthMapGeographical);
  CPathCaptions* archipelagos = Group("Archipelagos");
  ASSERT_NE(archipelagos, nullptr);
  ASSERT_FALSE(archipelagos->m_Captions.empty());
  CEarthObjectsGroup& points = e.m_ObjectGroups[3];
  ASSERT_FALSE(points.m_Objects.empty());
  std::vector<float> zooms;
  for (int i = -50; i <= 50; ++i) zooms.push_back(i * 0.02f);
  for (int notch = 1; notch <= 10; ++notch) zooms.push_back(notch * 120 * 0.0008f);
  float pathAtNear = 0.0f, pointAtFar = 0.0f;
  for (float zoom : zooms) {
    e.SetZoom(zoom);
    e.m_pUserCamera->Update();
    e.UpdateObjectGroups(e.m_pCamera, false);
    const float point = points.m_Fade1;
    const float path = archipelagos->FadeAlpha();
    // A path name at 0.1 or less is not drawn; a point name that faint is
    // all but gone.
    EXPECT_LE(std::min(point, path), 0.1f) << "zoom " << zoom << ": point name " << point << ", path name " << path;
    if (zoom >= 0.999f) pathAtNear = path;
    if (zoom <= -0.999f) pointAtFar = point;
  }
  // Each of the two names the archipelagos somewhere.
  EXPECT_GT(pathAtNear, 0.99f);
  EXPECT_GT(pointAtFar, 0.99f);
}
