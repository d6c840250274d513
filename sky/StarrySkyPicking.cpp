// The starry sky's pick objects: the stars of the figures on show, the
// constellations, the Sun, the Moon and the planets, handed to the scene's
// object picker while the sky is seen from the ground.
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <set>

#include "Engine/Picker/ObjectPicker.h"
#include "Engine/util/Log.h"
#include "ObjectsDB/ObjectsDB.h"
#include "sky/Constellation.h"
#include "sky/SkyPickObjects.h"
#include "sky/StarrySky.h"

namespace {

// The bodies after the Sun, in the order of the body list.
const char* const kBodies[] = {"Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune", "Pluto"};

// The database's ids for a scene object name. Without a database the set is empty, so pick objects
// made from it link to no object.
std::unordered_set<int> SceneObjectIDs(const std::string& name) {
  CObjectsDB* db = CObjectsDB::getSingletonPtr();
  return db ? db->GetSceneObjectIDs(name) : std::unordered_set<int>();
}

}  // namespace

// The picker may be null. The objects are then still made and kept, only not handed to a picker.
// The pick node is made under the sky's turning node only the first time.
void CStarrySky::CreatePickObjects(CObjectPicker* picker) {
  m_pPicker = picker;
  if (!m_pPickNode && m_pSkyNode)
    m_pPickNode = m_pSkyNode->createChildSceneNode(Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
  CreateStarPickObjects();
  if (m_pPicker)
    for (const auto& entry : m_Constellations) m_pPicker->AddObject(entry.second);
  CreatePlanetPickObjects();
}

// Collects every star index used by any line of any constellation's figure set for the current
// mode. The std::set keeps each index once, in ascending order, so lines {3,5} and {5,9} give 3,
// 5, 9. Indices past the star list are dropped, which keeps m_Stars[index] in range for the
// caller.
std::vector<uint32_t> CStarrySky::FigureStarIndices() const {
  const int set = FigureSetOfMode(m_ConstellationsMode);
  std::set<uint32_t> indices;
  for (const auto& entry : m_Constellations)
    for (const auto& line : entry.second->m_Figures[set])
      for (uint32_t index : line)
        if (index < m_Stars.size()) indices.insert(index);
  return std::vector<uint32_t>(indices.begin(), indices.end());
}

// Each object keeps a pointer to its entry in m_Stars. Its sphere starts at the fixed radius until
// SetStarPickRadius changes it.
void CStarrySky::CreateStarPickObjects() {
  for (uint32_t index : FigureStarIndices()) {
    auto object = std::make_shared<CStarPickObject>();
    const StarEntry& star = m_Stars[index];
    object->m_pStar = &star;
    object->m_Sphere.setCenter(StarPosition(star.RightAscension(), star.Declination()));
    object->m_Sphere.setRadius(CStarPickObject::kRadius);
    object->m_IDs = star.objectIDs;
    object->UpdateTypes();
    m_StarPickObjects.push_back(object);
    if (m_pPicker) m_pPicker->AddObject(object);
  }
}

void CStarrySky::CreatePlanetPickObjects() {
  if (!m_pSceneManager) return;
  const char* const kSunNode = "bb2_Sun01";
  if (m_pSceneManager->hasSceneNode(kSunNode)) {
    auto sun = std::make_shared<CSunPickObject>(SceneObjectIDs("STAR_Sun"), m_pSceneManager->getSceneNode(kSunNode));
    // The lambda holds the shared pointer, so the Sun's pick object outlives its removal from the
    // lists while the link stands. The tuned value is scaled by 500000, so 2 gives a radius of
    // 1,000,000.
    m_SunRadiusLink = AddParameterLink("Sun.ObjectRadius", [sun](float value) { sun->m_Radius = value * 500000.0f; });
    // Only a Sun with a scene node gets a link, and this flag tells DestroyPickObjects whether
    // there is one to clear.
    m_HasSunRadiusLink = true;
    m_BodyPickObjects.push_back(sun);
    if (m_pPicker) m_pPicker->AddObject(sun);
  } else {
    LogLine(std::string("StarrySky: no scene node ") + kSunNode + ": the Sun cannot be picked.");
  }
  for (const char* name : kBodies) {
    const std::string key = std::string("PLANET_") + name;
    CPlanet* body = m_SolarSystem.GetObject(name);
    // A body needs both its scene node and its solar-system entry. Without either it is logged and
    // skipped, so the body list can be shorter than the Sun plus nine.
    if (!m_pSceneManager->hasSceneNode(key) || !body) {
      LogLine("StarrySky: no scene node " + key + ": " + name + " cannot be picked.");
      continue;
    }
    auto object = std::make_shared<CPlanetPickObject>(SceneObjectIDs(key), m_pSceneManager->getSceneNode(key), body);
    m_BodyPickObjects.push_back(object);
    if (m_pPicker) m_pPicker->AddObject(object);
  }
}

void CStarrySky::DestroyPickObjects() {
  if (m_pPicker) {
    for (const auto& object : m_StarPickObjects) m_pPicker->RemoveObject(object);
    // Constellations only leave the picker here; they stay in m_Constellations.
    for (const auto& entry : m_Constellations) m_pPicker->RemoveObject(entry.second);
  }
  m_StarPickObjects.clear();
  if (m_HasSunRadiusLink) {
    ClearParameterLink(m_SunRadiusLink);
    m_HasSunRadiusLink = false;
  }
  if (m_pPicker)
    for (const auto& object : m_BodyPickObjects) m_pPicker->RemoveObject(object);
  m_BodyPickObjects.clear();
  // The pick objects' node holds nothing: it goes with them, so the scene
  // has the nodes it had before.
  if (m_pPickNode && m_pSceneManager) m_pSceneManager->destroySceneNode(m_pPickNode);
  m_pPickNode = nullptr;
}

// Searches the constellations, then the figure stars, then the bodies, and returns the first
// match. A star's centre is in the sky's frame, so only the sky node's orientation is applied, not
// its position or scale. The result is ZERO when no object has the id.
Ogre::Vector3 CStarrySky::GetObjectPosition(int objectID) {
  for (const auto& entry : m_Constellations)
    if (entry.second->m_IDs.count(objectID)) return entry.second->GetPosition();
  for (const auto& star : m_StarPickObjects) {
    if (!star->m_IDs.count(objectID)) continue;
    const Ogre::Quaternion turn = m_pSkyNode ? m_pSkyNode->getOrientation() : Ogre::Quaternion::IDENTITY;
    return turn * star->m_Sphere.getCenter();
  }
  for (const auto& body : m_BodyPickObjects)
    if (body->m_IDs.count(objectID)) return body->GetPosition();
  return Ogre::Vector3::ZERO;
}

void CStarrySky::SetStarPickRadius(float radius) {
  for (const auto& star : m_StarPickObjects) star->m_Sphere.setRadius(radius);
}
