/*
 * Registers the scene's pickable objects and answers a click with ranked selection results. Select
 * turns the cursor into a camera ray kept in m_Ray and sizes the place spheres from the zoom. It
 * then calls GetCandidates, which keeps objects passing the cheap IsNearCursor test, takes their
 * exact hits, drops points the camera cannot see and merges hits into one result per database id.
 * Select may then re-aim at the nearest sphere point, cycle overlapping hit boxes over repeated
 * clicks, and sort with Before. m_LastCursor and m_RememberedCandidates carry the cycling state
 * between clicks; RemoveObject and moving the cursor clear it.
 */
#include "Engine/Picker/ObjectPicker.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreLogManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>
#include <regex>

#include "shared/Format.h"

namespace {

// Equals the float machine epsilon; in Before a size at or below it counts as no size.
const float kEpsilon = 1.1920929e-7f;

// Messages are dropped when no Ogre log manager exists yet or any more.
void Log(const std::string& message) {
  if (Ogre::LogManager* log = Ogre::LogManager::getSingletonPtr()) log->logMessage(message);
}

CObjectsDB* Database() { return CObjectsDB::getSingletonPtr(); }

// Without the database every name maps to 0, the same type that ids unknown to the database get.
int TypeID(const char* name) { return Database() ? Database()->GetTypeID(name) : 0; }

// Order and duplicates are lost, so Select also compares the list sizes.
std::unordered_set<int> IdsOf(const std::vector<CObjectPicker::SelectionResult>& results) {
  std::unordered_set<int> ids;
  for (const auto& r : results) ids.insert(r.id);
  return ids;
}

}  // namespace

// Takes whichever scene manager Root's map yields first, if any.
CObjectPicker::CObjectPicker(Ogre::Camera* camera, TuningControl* tuning)
    : CTuningControlListener(tuning), m_pCamera(camera) {
  if (Ogre::Root* root = Ogre::Root::getSingletonPtr()) {
    const auto& managers = root->getSceneManagers();
    if (!managers.empty()) m_pSceneManager = managers.begin()->second;
  }
  // The returned value is not kept; m_Radius is written only through the link below.
  GetParameter("ObjectPicker.Radius", 200.0f);
  AddParameterLink("ObjectPicker.Radius", [this](float v) { m_Radius = v; });
  AddParameterLink("ObjectPicker.Radius_MaxZoom", [this](float v) { m_RadiusMaxZoom = v; });
  AddParameterLink("EarthRadius", [this](float v) { m_EarthRadius = v; });
  // Type weights are read once here; call LoadTypeWeights again to pick up database changes.
  LoadTypeWeights();
}

CObjectPicker::~CObjectPicker() {
  m_Objects.clear();
  m_RememberedCandidates.clear();
  m_TypeWeights.clear();
  m_DisabledTypes.clear();
}

void CObjectPicker::AddObject(const std::shared_ptr<CObject>& object) {
  // Function-local static: read on the first AddObject of any picker and never again, so later
  // EarthRadius changes do not reach it.
  static const float earthRadius = GetParameter("EarthRadius", 0.0f);
  // Each new object gets the current factor, so it matches the objects already registered.
  object->SetHeightReduction(earthRadius, m_HeightFactor);
  m_Objects.push_back(object);
}

// Only the first matching pointer is erased; remembered candidates are dropped because they may
// still hold the removed object.
void CObjectPicker::RemoveObject(const std::shared_ptr<CObject>& object) {
  auto found = std::find(m_Objects.begin(), m_Objects.end(), object);
  if (found != m_Objects.end()) m_Objects.erase(found);
  m_RememberedCandidates.clear();
}

void CObjectPicker::ClearRememberedCandidates() { m_RememberedCandidates.clear(); }

std::vector<std::shared_ptr<CObjectPicker::CObject>> CObjectPicker::PrepareObjects(
    const std::string& pattern, Ogre::SceneManager* sceneManager, bool fixedTransform) {
  std::vector<std::shared_ptr<CObject>> made;
  if (!sceneManager || !Database()) return made;
  // An invalid pattern throws std::regex_error here.
  const std::regex expression(pattern, std::regex::ECMAScript);

  // The names first: the walk destroys what it takes.
  std::vector<std::string> names;
  // regex_match needs the whole name to match: "HB_.*" takes "HB_Tower2" but not "X_HB_Tower2".
  for (const auto& entry : sceneManager->getMovableObjects("Entity")) {
    if (std::regex_match(entry.first, expression)) names.push_back(entry.first);
  }

  for (const std::string& name : names) {
    // A name that is no longer an entity by the time its turn comes is skipped.
    if (!sceneManager->hasEntity(name)) continue;
    Ogre::Entity* entity = sceneManager->getEntity(name);
    std::string key = name;
    std::unordered_set<int> ids = Database()->GetSceneObjectIDs(key);
    if (ids.empty()) {
      // A numbered copy carries the links of its name without the digits.
      while (!key.empty() && key.back() >= '0' && key.back() <= '9') key.pop_back();
      // For example "HB_Tower12" is looked up again as "HB_Tower"; a name of digits only becomes
      // empty.
      ids = Database()->GetSceneObjectIDs(key);
    }
    // Entities without database ids are logged and left in the scene untouched.
    if (ids.empty()) {
      Log(FormatString("%s: %s not found in DB.", __PRETTY_FUNCTION__, key.c_str()));
      continue;
    }

    Ogre::SceneNode* node = entity->getParentSceneNode();
    std::shared_ptr<CObject> object;
    // A fixed object copies the parent's transform now; a live one reads the node on every test.
    // An entity without a node ends up at the origin with identity transform.
    if (fixedTransform || !node) {
      object = std::make_shared<CGeomObject>(entity, ids);
    } else {
      object = std::make_shared<CGeomObject>(node, ids);
    }
    AddObject(object);
    made.push_back(object);

    // The geometry was already copied into the object, so the entity and its mesh can go.
    const Ogre::MeshPtr mesh = entity->getMesh();
    sceneManager->destroyEntity(entity);
    if (mesh) Ogre::MeshManager::getSingleton().remove(mesh);
    // Only fixed objects let go of the node, since live ones keep m_pNode; the root and nodes
    // still in use stay.
    if (fixedTransform && node && node != sceneManager->getRootSceneNode() &&
        node->numAttachedObjects() == 0 && node->numChildren() == 0) {
      sceneManager->destroySceneNode(node);
    }
  }
  return made;
}

std::vector<std::shared_ptr<CObjectPicker::CObject>> CObjectPicker::CreateSphereObjects(
    std::vector<EarthObject>& records) {
  std::vector<std::shared_ptr<CObject>> made;
  for (EarthObject& record : records) {
    if (auto sphere = CreateSphereObject(record)) made.push_back(sphere);
  }
  return made;
}

// Only registered objects with this id are checked: one that is not a mesh, or any at all when the
// record has no point, yields null; with none, the sphere is made whatever hasPoint says.
std::shared_ptr<CObjectPicker::CObject> CObjectPicker::CreateSphereObject(EarthObject& record) {
  for (const auto& object : m_Objects) {
    if (object->m_IDs.count(record.id) == 0) continue;
    if (object->GetKind() != KIND_GEOM || !record.hasPoint) return nullptr;
  }
  // The sphere points into the record, which must outlive it; m_Radius holds until the next Select
  // sets the zoom radius, and AddObject re-centres it with the height reduction.
  auto sphere = std::make_shared<CSphereObject>(record.id, &record, m_Radius, record.position);
  AddObject(sphere);
  return sphere;
}

std::vector<std::shared_ptr<CObjectPicker::CObject>> CObjectPicker::GetObjectsByID(int id) {
  std::vector<std::shared_ptr<CObject>> found;
  for (const auto& object : m_Objects) {
    if (object->m_IDs.count(id)) found.push_back(object);
  }
  return found;
}

// Checked per id in GetCandidates; disabling type 0 hides every id the database does not know.
void CObjectPicker::SetTypeEnabled(int typeID, bool enabled) {
  if (enabled) {
    m_DisabledTypes.erase(typeID);
  } else {
    m_DisabledTypes.insert(typeID);
  }
}

void CObjectPicker::LoadTypeWeights() {
  m_TypeWeights = Database() ? Database()->GetTypeWeights() : std::map<int, TypeWeight>();
}

void CObjectPicker::SetHeightReduction(float factor) {
  // A separate function-local static from AddObject's, also read only once.
  static const float earthRadius = GetParameter("EarthRadius", 0.0f);
  m_HeightFactor = factor;
  for (const auto& object : m_Objects) object->SetHeightReduction(earthRadius, factor);
}

std::vector<CObjectPicker::SelectionResult> CObjectPicker::GetCandidates() {
  std::vector<SelectionResult> results;
  Ogre::Viewport* viewport = m_pCamera ? m_pCamera->getViewport() : nullptr;
  if (!viewport) return results;
  // Fraction times size gives pixels: x 0.25 on a 1920-pixel viewport is 480.
  const float cx = static_cast<float>(viewport->getActualWidth()) * m_LastCursor.x;
  const float cy = static_cast<float>(viewport->getActualHeight()) * m_LastCursor.y;
  const Ogre::Vector3 camera = m_pCamera->getDerivedPosition();

  std::vector<std::shared_ptr<CObject>> nearObjects;
  for (const auto& object : m_Objects) {
    // With spheres switched off they are skipped even before the cheap test.
    if (!m_SpheresPickable && object->GetKind() == KIND_SPHERE) continue;
    if (object->IsNearCursor(m_Ray, cx, cy)) nearObjects.push_back(object);
  }

  const int island = TypeID("ISLAND");
  for (const auto& object : nearObjects) {
    const HitResult hit = object->Intersect(m_Ray, cx, cy);
    if (!hit.hit) continue;
    const Ogre::Vector3& p = hit.point;
    // Normally (camera - p)·p > 0 keeps points on the side of a globe centred at the origin that
    // faces the camera; sky picking instead keeps only points farther than 75000000 from the
    // camera.
    const bool visible = m_SkyPicking ? (camera - p).length() > 75000000.0f
                                      : (camera - p).dotProduct(p) > 0.0f;
    if (!visible) continue;

    const int kind = object->GetKind();
    // An object standing for several ids yields one result per id, all sharing its hit point.
    for (int id : object->m_IDs) {
      const auto type = object->m_Types.find(id);
      const int typeID = type == object->m_Types.end() ? 0 : type->second;
      if (m_DisabledTypes.count(typeID)) continue;

      SelectionResult result;
      result.id = id;
      result.typeID = typeID;
      result.size = Database() ? Database()->GetObjectSize(id) : 0.0f;
      result.point = p;
      result.object = object;
      // Captions and island spheres whose caption is shown get 100; 3D captions get their type's
      // delta only outside box cycling; the rest 0. operator[] inserts a zero weight for a type
      // without one.
      if (kind == KIND_TEXT) {
        result.priority = 100;
      } else if (kind == KIND_SPHERE && typeID == island &&
                 static_cast<CSphereObject*>(object.get())->GetRecord()->captionShown) {
        result.priority = 100;
      } else if (kind == KIND_STATIC_TEXT_3D) {
        result.priority =
            m_RememberedCandidates.empty() ? m_TypeWeights[typeID].splineWeightDelta : 0;
      }

      // One result per id: the higher priority plus weight wins and moves to the end; a tie keeps
      // the earlier one.
      auto same = std::find_if(results.begin(), results.end(),
                               [id](const SelectionResult& r) { return r.id == id; });
      if (same == results.end()) {
        results.push_back(result);
        continue;
      }
      const int oldTotal = same->priority + m_TypeWeights[same->typeID].weight;
      const int newTotal = result.priority + m_TypeWeights[result.typeID].weight;
      if (newTotal > oldTotal) {
        results.erase(same);
        results.push_back(result);
      }
    }
  }
  return results;
}

// Higher total first; then, within one type with differing sizes and one above epsilon, the
// smaller first (totals equal, sizes 0.3 and 0.1: 0.1 wins); then the one nearer the camera.
bool CObjectPicker::Before(const SelectionResult& a, const SelectionResult& b) {
  const int totalA = a.priority + m_TypeWeights[a.typeID].weight;
  const int totalB = b.priority + m_TypeWeights[b.typeID].weight;
  if (totalA != totalB) return totalA > totalB;
  if (a.typeID == b.typeID && (a.size > kEpsilon || b.size > kEpsilon) && a.size != b.size) {
    return a.size < b.size;
  }
  const Ogre::Vector3 camera = m_pCamera->getDerivedPosition();
  return (camera - a.point).squaredLength() < (camera - b.point).squaredLength();
}

std::vector<CObjectPicker::SelectionResult>& CObjectPicker::Select(
    float x, float y, std::vector<SelectionResult>& out, float zoom, bool retarget) {
  // Ids of the scene object "HB_Bermuda triangle", fetched on the first Select and kept for the
  // program's life.
  static const std::unordered_set<int> bermuda =
      Database() ? Database()->GetSceneObjectIDs("HB_Bermuda triangle") : std::unordered_set<int>();

  out.clear();
  Ogre::Viewport* viewport = m_pCamera ? m_pCamera->getViewport() : nullptr;
  if (!viewport) return out;

  // GetCandidates reads the ray from m_Ray, so it is set before that call.
  m_Ray = m_pCamera->getCameraToViewportRay(x, y);
  const float width = static_cast<float>(viewport->getActualWidth());
  const float height = static_cast<float>(viewport->getActualHeight());
  // A move over twice the tolerance in pixels on either axis ends cycling: tolerance 1 on 1920
  // pixels means 2/1920 of the width.
  if (std::fabs(x - m_LastCursor.x) > 2.0f * m_ClickTolerance / width ||
      std::fabs(y - m_LastCursor.y) > 2.0f * m_ClickTolerance / height) {
    m_RememberedCandidates.clear();
  }
  // The start value (-10, -10) makes the first click always count as moved.
  m_LastCursor = Ogre::Vector2(x, y);

  // Zoom blends the two radii: 200 and 50 at zoom 0.5 give 125, then times m_RadiusFactor.
  m_PickRadius = ((1.0f - zoom) * m_Radius + zoom * m_RadiusMaxZoom) * m_RadiusFactor;
  for (const auto& object : m_Objects) {
    if (object->GetKind() == KIND_SPHERE) {
      static_cast<CSphereObject*>(object.get())->SetRadius(m_PickRadius);
    }
  }

  std::vector<SelectionResult> candidates = GetCandidates();
  const int building = TypeID("BUILDING");
  const int station = TypeID("ANTARCTICSTATION");
  const int animal = TypeID("ANIMAL");
  std::vector<SelectionResult> spheres;
  std::vector<SelectionResult> boxes;
  // Candidates of other kinds go into neither list but stay in candidates.
  for (const auto& c : candidates) {
    if (c.object->GetKind() == KIND_SPHERE) {
      spheres.push_back(c);
    } else if ((c.typeID == building || c.typeID == station || c.typeID == animal) &&
               bermuda.count(c.id) == 0) {
      boxes.push_back(c);
    }
  }

  // A click near a place point is aimed at the point itself.
  if (retarget && !spheres.empty()) {
    // Ogre's Matrix4 times Vector3 divides by w, giving device coordinates; they are mapped to the
    // cursor's 0..1 range with y flipped, so (0, 0) becomes (0.5, 0.5).
    const Ogre::Matrix4 viewProjection = m_pCamera->getProjectionMatrix() * m_pCamera->getViewMatrix();
    float best = 0.0f, bestX = 0.0f, bestY = 0.0f;
    bool found = false;
    for (const auto& s : spheres) {
      const Ogre::Vector3 ndc = viewProjection * s.point;
      const float sx = ndc.x * 0.5f + 0.5f;
      const float sy = 0.5f - ndc.y * 0.5f;
      const float distance = (sx - x) * (sx - x) + (sy - y) * (sy - y);
      if (!found || distance < best) {
        found = true;
        best = distance;
        bestX = sx;
        bestY = sy;
      }
    }
    // The second pass runs with retarget false, so it recurses once; m_LastCursor becomes the
    // sphere's screen point.
    return Select(bestX, bestY, out, zoom, false);
  }

  // Box cycling happens only when no sphere was hit.
  if (!boxes.empty() && spheres.empty()) {
    // Overlapping hit boxes take turns on repeated clicks, nearest first.
    const Ogre::Vector3 camera = m_pCamera->getDerivedPosition();
    std::stable_sort(boxes.begin(), boxes.end(),
                     [&camera](const SelectionResult& a, const SelectionResult& b) {
                       return (a.point - camera).squaredLength() < (b.point - camera).squaredLength();
                     });
    // Same id set and count as last time: rotate until last click's choice leads, then once more.
    // Sorted [A, B, C] with A chosen last gives [B, C, A]; then B gives [C, A, B].
    if (boxes.size() > 1 && !m_RememberedCandidates.empty() &&
        IdsOf(m_RememberedCandidates) == IdsOf(boxes) &&
        m_RememberedCandidates.size() == boxes.size()) {
      const int first = m_RememberedCandidates.front().id;
      for (size_t turns = 0; turns < boxes.size() && boxes.front().id != first; ++turns) {
        std::rotate(boxes.begin(), boxes.begin() + 1, boxes.end());
      }
      std::rotate(boxes.begin(), boxes.begin() + 1, boxes.end());
    }
    m_RememberedCandidates = boxes;

    SelectionResult chosen = boxes.front();
    // A ray from the origin through the choice gathers everything on that line, and the choice
    // gets 100 more; m_Ray stays this ray afterwards.
    Ogre::Vector3 anchor = chosen.object->GetPosition();
    if (anchor.squaredLength() < 1e-12f) anchor = chosen.point;
    m_Ray = Ogre::Ray(Ogre::Vector3::ZERO, anchor.normalisedCopy());
    candidates = GetCandidates();
    auto same = std::find_if(candidates.begin(), candidates.end(),
                             [&chosen](const SelectionResult& r) { return r.id == chosen.id; });
    if (same != candidates.end()) {
      same->priority += 100;
    } else {
      chosen.priority += 100;
      candidates.push_back(chosen);
    }
  } else {
    // Any click outside box-only results ends cycling.
    m_RememberedCandidates.clear();
  }

  // A stable merge sort: it stays within the list even where the order's
  // rules disagree with each other.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [this](const SelectionResult& a, const SelectionResult& b) { return Before(a, b); });

  const bool anySphere = std::any_of(candidates.begin(), candidates.end(), [](const SelectionResult& r) {
    return r.object->GetKind() == KIND_SPHERE;
  });
  // When a sphere is among the candidates, buildings and animals are dropped.
  if (anySphere) {
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [building, animal](const SelectionResult& r) {
                                      return r.typeID == building || r.typeID == animal;
                                    }),
                     candidates.end());
  }
  // Copies into the caller's vector and returns a reference to it.
  out = candidates;
  return out;
}
