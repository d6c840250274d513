// The names of the sky seen from the ground: three caption groups, for the
// constellations, the named stars of the figures and the bodies of the solar
// system, drawn with the star font and hidden where the Sun or a planet
// stands in front of them.
#include <OgreCamera.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <algorithm>

#include "Engine/Astro/AstroClock.h"
#include "Engine/Fonts/TextureFont.h"
#include "Engine/util/Log.h"
#include "ObjectsDB/ObjectsDB.h"
#include "earth/overlays/EarthObjectsGroup.h"
#include "earth/overlays/EarthText.h"
#include "sky/Constellation.h"
#include "sky/Planet.h"
#include "sky/SkyPickObjects.h"
#include "sky/StarrySky.h"

namespace {

// The texture of the names' outlines in the language.
std::string OutlineTextureName(const std::string& language) {
  return language == "ru" ? "Stars_outline_ru.dds" : "Stars_outline_en.dds";
}

// The first of a set of object ids (the smallest, so the choice is stable);
// 0 for none.
int FirstID(const std::unordered_set<int>& ids) {
  return ids.empty() ? 0 : *std::min_element(ids.begin(), ids.end());
}

EarthObject* FindByKey(CEarthObjectsGroup* group, const std::string& key) {
  if (!group) return nullptr;
  for (EarthObject& o : group->m_Objects)
    if (o.key == key) return &o;
  return nullptr;
}

}  // namespace

void CStarrySky::CreateNames() {
  CObjectsDB* db = CObjectsDB::getSingletonPtr();
  const bool russian = m_Language == "ru";
  if (!m_pStarFont) {
    m_pStarFont = new TextureFont();
    if (!m_pStarFont->LoadFromResource(russian ? "Stars_ru.fnt" : "Stars_en.fnt", "Outline.tga"))
      LogLine(std::string("StarrySky: cannot load ") + (russian ? "Stars_ru.fnt" : "Stars_en.fnt"));
    m_pStarFont->SetPadding(Ogre::Vector2(GetParameter("FontPaddingX", 0.0f), GetParameter("FontPaddingY", 0.0f)));
  }

  m_pConstellationNames = new CEarthObjectsGroup();
  m_pStarNames = new CEarthObjectsGroup();
  m_pBodyNames = new CEarthObjectsGroup();
  m_pConstellationNames->m_PlacementFlags = 3;
  m_pStarNames->m_PlacementFlags = 6;
  m_pBodyNames->m_PlacementFlags = 6;
  for (CEarthObjectsGroup* group : {m_pConstellationNames, m_pStarNames, m_pBodyNames}) group->m_Celestial = true;

  // One name per constellation, at its centre; its size and shift are tuned
  // per constellation.
  for (const auto& [key, constellation] : m_Constellations) {
    EarthObject record;
    record.key = key;
    record.position = record.displayPosition = constellation->m_CentrePoint;
    record.label = db ? db->GetSceneObjectLabel(key) : std::wstring();
    if (record.label.empty()) record.label = std::wstring(key.begin(), key.end());
    record.hasCaption = true;
    record.size = 1.0f;
    if (!constellation->m_IDs.empty()) record.id = FirstID(constellation->m_IDs);
    m_pConstellationNames->AddObject(record);

    std::string stem = key.substr(std::min<size_t>(4, key.size()));
    std::replace(stem.begin(), stem.end(), ' ', '_');
    const std::string prefix = "StarrySky.Constellations." + stem;
    m_NameSizeLinks.push_back(AddParameterLink(prefix + ".Size", [this, key = key](float value) {
      if (EarthObject* o = FindByKey(m_pConstellationNames, key)) o->size = value;
    }));
    // The constellation is looked up at each change: a reload of the
    // constellations replaces them while the names stay.
    m_NameShiftLinks.push_back(
        AddParameterLink(prefix + ".NameShift.x", prefix + ".NameShift.y", [this, key = key](float x, float y) {
          const auto found = m_Constellations.find(key);
          if (found == m_Constellations.end()) return;
          CConstellation* c = found->second.get();
          Ogre::Vector3 point;
          LatLongToSpherePoint(point, c->m_CentreDeclination + x, kSkyRadius, c->m_CentreLongitude + y);
          c->m_CentrePoint = point;
          if (EarthObject* o = FindByKey(m_pConstellationNames, key)) o->position = o->displayPosition = point;
        }));
  }

  // The named stars among the figure stars; a star without a label has no
  // name.
  for (const auto& star : m_StarPickObjects) {
    EarthObject record;
    if (!db || star->m_IDs.empty() || !db->GetEarthObject(FirstID(star->m_IDs), record)) continue;
    if (record.label.empty() || !record.hasCaption) continue;
    record.position = record.displayPosition = star->GetPosition();
    m_pStarNames->AddObject(record);
  }

  // The Sun, the Moon and the planets; their discs hide the names behind
  // them.
  for (const auto& body : m_BodyPickObjects) {
    EarthObject record;
    if (db && !body->m_IDs.empty()) db->GetEarthObject(FirstID(body->m_IDs), record);
    record.position = record.displayPosition = body->GetPosition();
    record.marked = record.customProp != 0;
    const size_t bar = record.key.find('_');
    if (bar != std::string::npos) record.key = record.key.substr(bar + 1);
    m_pBodyNames->AddObject(record);
    m_pStarNames->AddCoveringObject(body);
    m_pConstellationNames->AddCoveringObject(body);
  }

  const float letterSpacing = GetParameter("TextLetterSpacing", 0.0f);
  const char* const names[3] = {"Constellation", "Star", "CelestialObject"};
  CEarthObjectsGroup* groups[3] = {m_pConstellationNames, m_pStarNames, m_pBodyNames};
  for (int i = 0; i < 3; ++i) {
    groups[i]->m_pFont = m_pStarFont;
    groups[i]->m_OutlineTexture = OutlineTextureName(m_Language);
    groups[i]->Init(names[i], GetTuningControl());
    groups[i]->m_LetterSpacing = letterSpacing;
  }
  for (CEarthObjectsGroup* group : groups) {
    group->m_RenderQueueGroup = 98;
    // A group without a record makes no caption text (no empty buffers).
    if (!group->m_Objects.empty()) group->RebuildCaptions("EarthText");
    group->m_SizeFactor = m_LineWidthScale;
  }

  m_pStarNames->FindNeighbours(*m_pStarNames);
  m_pStarNames->FindNeighbours(*m_pConstellationNames);
  m_pStarNames->FindNeighbours(*m_pBodyNames);
  if (!m_BodyPickObjects.empty()) m_pBodyNames->AddCoveringObject(m_BodyPickObjects.front());
  m_pBodyNames->FindNeighbours(*m_pBodyNames);
  m_pConstellationNames->FindNeighbours(*m_pBodyNames);

  if (m_pSceneManager) {
    if (Ogre::Viewport* viewport = m_pSceneManager->getCurrentViewport())
      if (viewport->getCamera()) SettleNames(viewport->getCamera());
  }
}

void CStarrySky::DestroyNames(bool freeFont) {
  for (const auto& link : m_NameSizeLinks) ClearParameterLink(link);
  for (const auto& link : m_NameShiftLinks) ClearParameterLink(link);
  m_NameSizeLinks.clear();
  m_NameShiftLinks.clear();
  for (CEarthObjectsGroup** group : {&m_pConstellationNames, &m_pStarNames, &m_pBodyNames}) {
    delete *group;
    *group = nullptr;
  }
  if (freeFont && m_pStarFont) {
    // The names' outline texture goes with their font.
    Ogre::TextureManager* textures = Ogre::TextureManager::getSingletonPtr();
    const std::string outline = OutlineTextureName(m_Language);
    if (textures && textures->resourceExists(outline, Ogre::RGN_AUTODETECT))
      textures->remove(outline, Ogre::RGN_AUTODETECT);
    m_pStarFont->Unload();
    delete m_pStarFont;
    m_pStarFont = nullptr;
  }
}

void CStarrySky::SetLineWidthScale(float scale) {
  m_LineWidthScale = scale;
  for (CEarthObjectsGroup* group : {m_pConstellationNames, m_pStarNames, m_pBodyNames})
    if (group) group->m_SizeFactor = scale;
  ApplyLineStyle();
}

bool CStarrySky::UpdateNames(Ogre::Camera* camera, Ogre::Camera* camera2) {
  if (!m_pConstellationNames) return false;
  const Ogre::Matrix4 sky = m_pSkyNode ? m_pSkyNode->_getFullTransform() : Ogre::Matrix4::IDENTITY;
  struct Entry {
    CEarthObjectsGroup* group;
    bool shown;
    const Ogre::Matrix4* transform;
    int mode;
  } entries[] = {{m_pStarNames, m_bShowStarNames, &sky, 0},
                 {m_pConstellationNames, m_bShowConstellationNames, &sky, 0},
                 {m_pBodyNames, m_bShowCelestialNames, &Ogre::Matrix4::IDENTITY, 1}};
  bool changed = false;
  for (const Entry& e : entries) {
    if (!e.group) continue;
    if (e.shown && (!changed || e.group == m_pStarNames))
      changed = e.group->UpdateCoverage(m_Zoom, nullptr, false, true, true) != 0;
    e.group->UpdateCaptions(camera, camera2, *e.transform, !e.shown, e.mode);
  }
  return changed;
}

void CStarrySky::SettleNames(Ogre::Camera* camera) {
  const Ogre::Matrix4 sky = m_pSkyNode ? m_pSkyNode->_getFullTransform() : Ogre::Matrix4::IDENTITY;
  const std::pair<CEarthObjectsGroup*, bool> groups[] = {
      {m_pStarNames, m_bShowStarNames}, {m_pConstellationNames, m_bShowConstellationNames}, {m_pBodyNames, m_bShowCelestialNames}};
  for (int pass = 0; pass < 10; ++pass) {
    for (const auto& [group, shown] : groups) {
      if (!group) continue;
      group->UpdateCoverage(m_Zoom, nullptr, false, false, false);
      group->UpdateCaptions(camera, camera, group == m_pBodyNames ? Ogre::Matrix4::IDENTITY : sky, !shown, 0);
    }
    bool settled = true;
    for (const auto& entry : groups) {
      if (entry.first && entry.first->UpdateCoverage(m_Zoom, nullptr, false, true, false) != 0) {
        settled = false;
        break;
      }
    }
    if (settled) break;
  }
}

void CStarrySky::UpdateBodyNames() {
  // The celestial names' fade runs on its own clock; nothing restarts it,
  // so it stays at its end, where the names keep their full shift.
  const float t = m_NameFadeTimer.GetElapsed();
  if (t < 1.0f) {
    m_NameFade.first = m_NameFadeStart.first * (1.0f - t) + m_NameFadeTarget.first * t;
    m_NameFade.second = m_NameFadeStart.second * (1.0f - t) + m_NameFadeTarget.second * t;
  } else {
    m_NameFade = m_NameFadeTarget;
  }
  if (!m_pBodyNames || !m_pSceneManager) return;
  for (EarthObject& o : m_pBodyNames->m_Objects) {
    if (CPlanet* body = m_SolarSystem.GetObject(o.key)) {
      if (body->m_pNode) o.position = o.displayPosition = body->m_pNode->_getDerivedPosition();
    } else if (m_pSceneManager->hasSceneNode("bb2_Sun01")) {
      o.position = o.displayPosition = m_pSceneManager->getSceneNode("bb2_Sun01")->_getDerivedPosition();
    }
    // The record's caption shift factor: the first value for names on the
    // right of their bodies, the second for those on the left (the Sun's
    // keeps its own).
    if (!o.captionOnLeft) {
      o.alphaScale = m_NameFade.first;
    } else if (o.key != "Sun") {
      o.alphaScale = m_NameFade.second;
    }
  }
}
