// The place names of the globe: the twelve object groups filled from the
// objects database, shown per mode and map, laid out every frame and again
// after a change of settings; the pole markers; the location mark at the end
// of a camera flight.
#include <OgreBillboardSet.h>
#include <OgreCamera.h>
#include <OgreLogManager.h>
#include <OgrePass.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTimer.h>

#include "Engine/Fonts/TextureFont.h"
#include "Engine/util/Log.h"
#include "ObjectsDB/ObjectsDB.h"
#include "earth/Earth.h"
#include "earth/EarthCamera.h"
#include "earth/environment/EarthGrass.h"
#include "earth/overlays/EarthGrid.h"
#include "earth/overlays/EarthMark.h"
#include "earth/overlays/EarthText.h"
#include "shared/Format.h"

namespace {

// Indexed by group number, the same index as m_ObjectGroups: 0 City, 1 AntarcticStation, 2 Island,
// 3 Archipelago, 4 Cape, 5 Peninsular, 6 Oceanobject, 7 Pole, 8 Lake, 9 Megapolis, 10 Capital, 11
// Country.
const char* const kGroupNames[CEarth::kObjectGroupCount] = {
    "City", "AntarcticStation", "Island", "Archipelago", "Cape",    "Peninsular",
    "Oceanobject", "Pole", "Lake", "Megapolis", "Capital", "Country"};

// The point sprites of the groups that have points: group, atlas and the
// rectangle (left, top, right, bottom) in the atlas.
struct GroupPoints {
  // Index into m_ObjectGroups and kGroupNames.
  int group;
  // Passed as the last argument of CreatePoints; only 1 and 2 occur in the table.
  unsigned long atlas;
  // Fractions of the atlas, so {0.75, 0.75, 1, 1} is the last quarter in both directions.
  float rect[4];
};
// Eight entries: groups 3, 5, 8 and 11 are absent, so CreatePoints is never called for them.
const GroupPoints kGroupPoints[] = {
    {0, 1, {0.75f, 0.75f, 1.0f, 1.0f}}, {1, 2, {0.5f, 0.5f, 0.75f, 0.75f}},
    {2, 1, {0.5f, 0.75f, 0.75f, 1.0f}}, {4, 2, {0.5f, 0.75f, 0.75f, 1.0f}},
    {6, 1, {0.75f, 0.5f, 1.0f, 0.75f}}, {7, 1, {0.5f, 0.0f, 1.0f, 0.5f}},
    {9, 1, {0.5f, 0.5f, 0.75f, 0.75f}}, {10, 1, {0.0f, 0.0f, 0.5f, 0.5f}}};

// Groups in the order of the covering priority: a group's places yield to
// its own group and to every group after it.
const int kNeighbourOrder[CEarth::kObjectGroupCount] = {1, 8, 0, 2, 3, 4, 5, 6, 7, 9, 10, 11};

}  // namespace

std::string GetObjectGroupName(int index) {
  // An index outside 0..11, such as -1 or 12, yields "Unknown" instead of reading past the table.
  return index >= 0 && index < CEarth::kObjectGroupCount ? kGroupNames[index] : "Unknown";
}

void CEarth::InitEarthObjects() {
  // The start time is used only for the log line below; it is 0 without a root or timer.
  const unsigned long start = m_pRoot && m_pRoot->getTimer() ? m_pRoot->getTimer()->getMilliseconds() : 0;
  m_ObjectGroupsFilled = true;
  // Captions fade out towards the globe's rim between these two values of
  // 1 - |cos| of the view angle at the place.
  AddParameterLink("Objects.AlphaPlane.NearAngle", "Objects.AlphaPlane.FarAngle", [](float nearAngle, float farAngle) {
    CEarthObjectsGroup::s_LimbNear = nearAngle;
    CEarthObjectsGroup::s_LimbFar = farAngle;
  });
  // Group 8 (lakes, seas, oceans) and group 11 (countries, states) get placement flags 3; the
  // other groups keep theirs.
  m_ObjectGroups[8].m_PlacementFlags = 3;
  m_ObjectGroups[11].m_PlacementFlags = 3;
  for (const GroupPoints& points : kGroupPoints)
    m_ObjectGroups[points.group].CreatePoints(m_pSceneMgr, points.rect, points.atlas);

  // With no database, add returns at once and the CITY, ISLAND and ANTARCTICSTATION loops are
  // skipped, so the groups stay empty apart from their points.
  CObjectsDB* db = CObjectsDB::getSingletonPtr();
  auto add = [&](const char* type, int group, bool conditional) {
    if (!db) return;
    for (EarthObject& record : db->GetEarthObjectsByTypeName(type)) {
      // A record is marked before AddObject, so the group receives it already marked; only
      // GRIDOBJECT passes true.
      if (conditional) record.marked = true;
      m_ObjectGroups[group].AddObject(record);
    }
  };
  // Every city and station carries a weather place; a place without a
  // weather identifier keeps 0 and never receives data.
  auto addWeatherPlace = [&](EarthObject& record, int layer) {
    // The record keeps a pointer to this place; HandPlacesToWeather later gives that pointer to
    // the weather.
    WeatherPlace& place = m_WeatherPlaces.emplace_back();
    place.position = record.position;
    // A negative ID, such as -1, is clamped to 0.
    place.weatherID = std::max(db->GetWeatherID(record.id), 0);
    place.layer = layer;
    record.weatherPlace = &place;
  };
  if (db) {
    for (EarthObject& record : db->GetEarthObjectsByTypeName("CITY")) {
      // customProp 2 goes to capitals (10), 1 to megapolises (9), anything else to cities (0); the
      // weather layer follows as 2, 1 or 0.
      const int group = record.customProp == 2 ? 10 : record.customProp == 1 ? 9 : 0;
      addWeatherPlace(record, group == 10 ? 2 : group == 9 ? 1 : 0);
      m_ObjectGroups[group].AddObject(record);
    }
    add("ARCHIPELAGO", 3, false);
    for (EarthObject& record : db->GetEarthObjectsByTypeName("ISLAND")) {
      // Islands with customProp 1 are marked; every island goes to group 2.
      if (record.customProp == 1) record.marked = true;
      m_ObjectGroups[2].AddObject(record);
    }
  }
  add("CAPE", 4, false);
  add("PENINSULA", 5, false);
  add("LAKE", 8, false);
  // Lakes, seas and oceans share group 8, and ocean objects and waterfalls share group 6.
  add("SEA", 8, false);
  add("OCEAN", 8, false);
  add("POLE", 7, false);
  add("GRIDOBJECT", 7, true);
  add("OCEANOBJECT", 6, false);
  add("COUNTRY", 11, false);
  add("STATE", 11, false);
  if (db) {
    // Stations go to group 1 with weather layer 0.
    for (EarthObject& record : db->GetEarthObjectsByTypeName("ANTARCTICSTATION")) {
      addWeatherPlace(record, 0);
      m_ObjectGroups[1].AddObject(record);
    }
  }
  add("WATERFALL", 6, false);

  if (Ogre::LogManager::getSingletonPtr()) {
    const unsigned long now = m_pRoot && m_pRoot->getTimer() ? m_pRoot->getTimer()->getMilliseconds() : 0;
    // Elapsed milliseconds since start, logged as a float.
    LogLine(FormatString("%s: %f", "void CEarth::InitEarthObjects()", static_cast<float>(now - start)));
  }

  for (int i = 0; i < kObjectGroupCount; ++i) {
    CEarthObjectsGroup& group = m_ObjectGroups[i];
    // Groups 2, 6 and 8 use the italic font.
    group.m_pFont = (i == 2 || i == 6 || i == 8) ? m_pItalicFont : m_pFont;
    group.m_OutlineTexture.clear();
    // Captions are lit unless the lighting mode is 1.
    group.m_Lit = m_LightingMode != 1;
    group.Init(GetObjectGroupName(i), &m_TuningControl);
    // Each group gets its own queue: group 0 draws at 70, group 11 at 92.
    group.m_RenderQueueGroup = static_cast<uint8_t>(70 + 2 * i);
    if (group.m_pCaptions) group.m_pCaptions->SetRenderQueueGroup(group.m_RenderQueueGroup);
    // Stations use the EarthTextAS material; their white shadow is set after the rebuild.
    group.RebuildCaptions(i == 1 ? "EarthTextAS" : "EarthText");
    if (i == 1) {
      group.m_ShadowColour = Ogre::ColourValue::White;
      if (group.m_pCaptions) group.m_pCaptions->SetShadowColour(group.m_ShadowColour);
    }
  }

  // Each group in kNeighbourOrder is paired with itself and with every group after it, 78 calls in
  // all: group 1, the first, meets all twelve; group 11, the last, meets only itself.
  for (int a = 0; a < kObjectGroupCount; ++a) {
    for (int b = a; b < kObjectGroupCount; ++b)
      m_ObjectGroups[kNeighbourOrder[a]].FindNeighbours(m_ObjectGroups[kNeighbourOrder[b]]);
  }
}

bool CEarth::UpdateObjectGroups(Ogre::Camera* camera, bool animate) {
  // Static and shared by every group, so it is set before any group uses it.
  CEarthObjectsGroup::s_pViewport = m_pViewport;
  CEarthCamera* active = GetActiveCamera();
  // A change (the view jumped, a setting changed) is tested in its own frame
  // on the places of the frame before, and again in the next frame on the
  // places laid out after it.
  const bool dirty = m_LayoutChanged || m_LayoutChangedBefore;
  // A call with animate false always rechecks. With animate true it rechecks only while names are
  // shown and either a change is pending or the active camera is animating.
  const bool recheck = !animate || (m_GeoNamesVisible && (dirty || (active && active->IsAnimating())));
  bool changed = false;
  for (CEarthObjectsGroup& group : m_ObjectGroups) {
    if (group.UpdateCoverage(m_Zoom.load(), m_pViewport, m_WeatherVisible, recheck, animate) != 0) changed = true;
  }
  // A change stays in m_LayoutChangedBefore for one more call, so two calls in a row recheck.
  m_LayoutChangedBefore = m_LayoutChanged;
  m_LayoutChanged = false;

  const bool political = m_pMap && m_pMap->GetMapType() == kEarthMapPolitical;
  for (int i = 0; i < kObjectGroupCount; ++i) {
    // Turning names off hides every group. Country names show only on the political map,
    // Brackenholt hides cities, stations, megapolises and capitals, and Quillmere shows only
    // archipelagos.
    const bool hidden = !m_GeoNamesVisible || (i == 11 && !political) ||
                        (m_ModeName == "Brackenholt" && (i == 0 || i == 1 || i == 9 || i == 10)) ||
                        (m_ModeName == "Quillmere" && i != 3);
    // The last argument is 0 for groups 6, 7 and 8; for 2 and 3 it is 1 only off the political
    // map; other groups always get 1.
    bool showFlagged = true;
    if (i == 6 || i == 7 || i == 8) showFlagged = false;
    if (i == 2 || i == 3) showFlagged = !political;
    m_ObjectGroups[i].UpdateCaptions(m_pCamera, camera, Ogre::Matrix4::IDENTITY, hidden, showFlagged ? 1 : 0);
  }
  // True when any group's coverage changed.
  return changed;
}

void CEarth::RefreshObjectGroups(Ogre::Camera* camera) {
  const bool weather = m_pWeather && m_WeatherVisible;
  if (weather) {
    UpdateObjectGroups(camera, false);
    m_pWeather->Update();
  }
  // The layout is repeated until no group changes, at most 10 passes; the weather is updated
  // between passes so it follows each new layout.
  for (int pass = 0; pass < 10; ++pass) {
    if (!UpdateObjectGroups(camera, false)) break;
    if (weather) m_pWeather->Update();
  }
}

void CEarth::HandPlacesToWeather() {
  if (!m_pWeather) return;
  // Every group gets the weather pointer; objects without a weather place are skipped.
  for (CEarthObjectsGroup& group : m_ObjectGroups) {
    group.m_pWeather = m_pWeather;
    for (EarthObject& o : group.m_Objects)
      if (o.weatherPlace) m_pWeather->AddPlace(o.weatherPlace);
  }
}

void CEarth::SetWeatherVisible(bool visible) {
  // Does nothing when the state is unchanged; hiding clears the weather's visible places before
  // the groups are told.
  if (visible == m_WeatherVisible) return;
  m_WeatherVisible = visible;
  if (!visible && m_pWeather) {
    m_pWeather->ClearVisiblePlaces();
    m_pWeather->UpdateLayout();
  }
  for (CEarthObjectsGroup& group : m_ObjectGroups) group.m_WeatherShown = visible;
  if (visible && m_pWeather) {
    // Showing resets retries and lays out once before the first weather update, so the update sees
    // the current places.
    m_pWeather->SetRetryCount(0);
    m_pWeather->RequestUpdate();
    UpdateObjectGroups(m_pCamera, false);
    m_pWeather->Update();
  }
  m_Changed = true;
  RefreshObjectGroups(m_pCamera);
  // Set after the refresh, so the next frame rechecks coverage.
  m_LayoutChanged = true;
}

void CEarth::SetUseCelsius(bool celsius) {
  // Without weather the call only logs.
  if (!m_pWeather) {
    LogLine(FormatString("%s: weather not initialized.", "void CEarth::SetUseCelsius(bool)"));
    return;
  }
  m_pWeather->SetUseCelsius(celsius);
  m_Changed = true;
}

void CEarth::RebuildObjectGroupCaptions() {
  bool rebuilt = false;
  for (CEarthObjectsGroup& group : m_ObjectGroups) {
    // Only groups with captions are rebuilt, each with its own base material; the flags are set
    // only if one was rebuilt.
    if (!group.m_pCaptions) continue;
    group.RebuildCaptions(group.m_BaseMaterial);
    rebuilt = true;
  }
  if (!rebuilt) return;
  m_Changed = true;
  m_LayoutChanged = true;
}

void CEarth::ApplyLetterSpacing() {
  for (int i = 0; i < kObjectGroupCount; ++i) {
    // Groups 2, 3, 6 and 8 take the italic spacing.
    const bool italic = i == 2 || i == 3 || i == 6 || i == 8;
    m_ObjectGroups[i].m_LetterSpacing = italic ? m_LetterSpacingItalic : m_LetterSpacing;
  }
}

void CEarth::SetGeoNamesVisible(bool visible) {
  if (visible == m_GeoNamesVisible) return;
  m_GeoNamesVisible = visible;
  for (CEarthObjectsGroup& group : m_ObjectGroups) {
    // Groups without points, 3, 5, 8 and 11, are skipped.
    if (group.m_pPoints) group.m_pPoints->setVisible(visible);
  }
  RefreshObjectGroups(m_pCamera);
  UpdateObjectTypesVisibility();
  m_Changed = true;
  m_LayoutChanged = true;
}

void CEarth::SetMapType(EarthMapType type) {
  // The map changes first, so CheckObjects, the visibility updates and the political test in
  // UpdateObjectGroups all see the new type.
  if (m_pMap) m_pMap->SetMap(type);
  CheckObjects();
  UpdateObjectTypesVisibility();
  UpdateGrassVisibility();
  RefreshObjectGroups(m_pCamera);
  m_Changed = true;
  m_LayoutChanged = true;
}

void CEarth::UpdatePoleMarkers() {
  // Shown while the grid is visible or in Marvenspire; the list also takes the mode's billboards,
  // such as the people's letters. Nodes that do not exist are skipped, and visibility cascades to
  // children.
  const bool shown = (m_pGrid && m_pGrid->m_Visible) || m_ModeName == "Marvenspire";
  std::vector<std::string> names = {"Arctic_star01", "Antarctic_star01"};
  names.insert(names.end(), m_ModeBillboardNames.begin(), m_ModeBillboardNames.end());
  for (const std::string& name : names) {
    if (m_pSceneMgr->hasSceneNode(name)) m_pSceneMgr->getSceneNode(name)->setVisible(shown, true);
  }
}

void CEarth::UpdateMark() {
  if (!m_pMark) return;
  // The mark is hidden when it is not allowed or the active camera is not animable.
  if (!m_MarkAllowed) {
    m_pMark->Hide();
    return;
  }
  auto* camera = dynamic_cast<CEarthAnimableCamera*>(GetActiveCamera());
  if (!camera) {
    m_pMark->Hide();
    return;
  }
  float p = 1.0f;
  // p is the flight's progress and stays 1 with no animation or a duration below float epsilon.
  // For example, duration 4 and elapsed 3.6 give p 0.9 and remaining 0.4, which is at most 0.5, so
  // the mark shows.
  if (camera->m_AnimationType != 0 && camera->m_AnimationDuration >= 1.1920929e-7f)
    p = (camera->m_AnimationTimer.GetElapsed() - camera->m_AnimationStart) / camera->m_AnimationDuration;
  const float remaining = (1.0f - p) * camera->m_AnimationDuration;
  if (camera->m_AnimationType == 1) {
    if (remaining > 0.5f) {
      m_pMark->Hide();
    } else if (!m_pMark->IsAnimating()) {
      const bool stellbrook = m_ModeName == "Stellbrook";
      // In Stellbrook, a target at length 300000000 with factor 1 gives scale 1; the fog override
      // is off only there.
      const float scale = stellbrook ? m_FlyToTarget.length() * m_MarkStellbrookFactor / 300000000.0f : 1.0f;
      m_pMark->Show(scale, 1.0f, m_FlyToTarget);
      CEarthMark::SetFogOverride(!stellbrook);
    }
  }
  // Runs on every call that gets past the two early hides.
  m_pMark->Update();
}
