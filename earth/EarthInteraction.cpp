// The scene's answers to the user's input: picking and the information
// anchor, the gesture queues the frame drains, zoom, fly-to, the
// interactive mode with its fade, the camera lock and the keys.
#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_set>

#include <sqlite3.h>

#include "Engine/Effects/Fader.h"
#include "Engine/util/Log.h"
#include "ObjectsDB/ObjectsDB.h"
#include "earth/overlays/EarthGrid.h"
#include "earth/overlays/EarthMark.h"
#include "earth/AutoviewCamera.h"
#include "earth/Compass.h"
#include "earth/environment/EarthGrass.h"
#include "earth/Earth.h"
#include "sky/StarrySkyGrid.h"
#include "sky/StarrySky.h"
#include "earth/environment/Planes.h"
#include "earth/environment/ShipControl.h"
#include "earth/environment/Clouds.h"
#include "earth/overlays/Currents.h"
#include "earth/overlays/PathCaptions.h"
#include "earth/EarthCamera.h"
#include "earth/OrbitalControlledCamera.h"
#include "earth/StarrySkyCamera.h"

namespace {

// Same value as std::numeric_limits<float>::epsilon(), the bound below which GetAnimationProgress
// treats a duration as zero; IsUserCameraAnimating rejects such durations with it before asking
// for progress.
constexpr float kEpsilon = 1.1920929e-7f;

// Key codes of the key events.
constexpr int kKeyEscape = 0x01;
constexpr int kKeyMinus = 0x0C;
constexpr int kKeyEquals = 0x0D;
constexpr int kKeyW = 0x11;
constexpr int kKeyLeftCtrl = 0x1D;
constexpr int kKeyA = 0x1E;
constexpr int kKeyS = 0x1F;
constexpr int kKeyD = 0x20;
constexpr int kKeyLeftShift = 0x2A;
constexpr int kKeyRightShift = 0x36;
constexpr int kKeyPadMinus = 0x4A;
constexpr int kKeyPadPlus = 0x4E;
constexpr int kKeyRightCtrl = 0x9D;
constexpr int kKeyUp = 0xC8;
// Page Up and Page Down are handled only in keyReleased, where they clear the zoom flags; a press
// of either sets no flag.
constexpr int kKeyPageUp = 0xC9;
constexpr int kKeyLeft = 0xCB;
constexpr int kKeyRight = 0xCD;
constexpr int kKeyDown = 0xD0;
constexpr int kKeyPageDown = 0xD1;

// The three-point interpolation of a zoom-dependent value: Mid at zoom 0,
// Max at 1, Min at -1.
float ThreePoint(float zoom, float min, float mid, float max) {
  // Linear between the three points and equal to mid at zoom 0 from both sides. With min 1, mid 2,
  // max 4: zoom 0.5 gives 0.5*2 + 0.5*4 = 3, and zoom -0.5 gives 0.5*2 + 0.5*1 = 1.5. Zoom is not
  // clamped here, so values past ±1 extrapolate.
  return zoom > 0.0f ? (1.0f - zoom) * mid + zoom * max : (1.0f + zoom) * mid - zoom * min;
}

// Whether both candidate lists hold the same set of object ids.
bool SameIds(const std::vector<CObjectPicker::SelectionResult>& a,
             const std::vector<CObjectPicker::SelectionResult>& b) {
  // Sets ignore order and repeats: ids [1, 2, 2] and [2, 1] compare equal.
  std::unordered_set<int> ia, ib;
  for (const auto& r : a) ia.insert(r.id);
  for (const auto& r : b) ib.insert(r.id);
  return ia == ib;
}

// The type ids the information anchor tells apart, looked up once.
struct AnchorTypes {
  // Ids stay 0 when the database cannot be found. Callers test typeID != 0 before each comparison,
  // so a result without a type never matches an unresolved id.
  int plane = 0, vehicle = 0, island = 0, star = 0, building = 0;
};

const AnchorTypes& GetAnchorTypes() {
  static std::once_flag once;
  static AnchorTypes types;
  // Runs once even across threads. If the database singleton is missing at that first call, the
  // lambda still counts as done and every id stays 0 from then on.
  std::call_once(once, [] {
    if (CObjectsDB* db = CObjectsDB::getSingletonPtr()) {
      types.plane = db->GetTypeID("PLANE");
      types.vehicle = db->GetTypeID("VEHICLE");
      types.island = db->GetTypeID("ISLAND");
      types.star = db->GetTypeID("STAR");
      types.building = db->GetTypeID("BUILDING");
    }
  });
  return types;
}

}  // namespace

// ---- picking -------------------------------------------------------------------------

void CEarth::PickObject(int x, int y) {
  // While the tour or a fade-in owns the view, a click only requests a redraw.
  if (IsAutoViewActive()) {
    m_Changed = true;
    return;
  }
  // The orbit stops at once, so the pick ray matches the picture the user clicked on.
  if (m_pUserCamera) {
    m_pUserCamera->StopRotation();
    m_pUserCamera->StopAnimation();
  }
  m_ZoomAnimation = 0;
  // A click outside the window (or before there is one) picks nothing.
  const float width = m_pWindow ? static_cast<float>(m_pWindow->getWidth()) : 0.0f;
  const float height = m_pWindow ? static_cast<float>(m_pWindow->getHeight()) : 0.0f;
  if (x < 0 || y < 0 || static_cast<float>(x) >= width || static_cast<float>(y) >= height) return;

  const float dx = static_cast<float>(x) - m_LastClickPosition[0];
  const float dy = static_cast<float>(y) - m_LastClickPosition[1];
  // A click more than two scaled pixels from the last one starts a new candidate cycle. With
  // m_UIScale 1.5 the limit is 3 px, so a click 4 px away clears the list and the first result is
  // shown.
  if (std::sqrt(dx * dx + dy * dy) > 2.0f * m_UIScale) m_PickCandidates.clear();
  m_LastClickPosition[0] = static_cast<float>(x);
  m_LastClickPosition[1] = static_cast<float>(y);
  // The click position is recorded even when there is no picker, so the next click still measures
  // its distance from this one.
  if (!m_pPicker) return;

  std::vector<CObjectPicker::SelectionResult> results;
  // Coordinates are passed as fractions of the window, in [0, 1). Zoom is clamped to [0, 1], so
  // every zoomed-out value is picked as 0.
  m_pPicker->Select(static_cast<float>(x) / width, static_cast<float>(y) / height, results,
                    std::clamp(m_Zoom.load(), 0.0f, 1.0f), true);
  SelectObject(results);
  m_Changed = true;
}

void CEarth::SelectObject(const std::vector<CObjectPicker::SelectionResult>& results) {
  ClearSelection();
  // The first result is shown unless the cycle below picks another.
  size_t chosen = 0;
  // With candidates [A, B, C] and a repeat click returning the same set, the list rotates to [B,
  // C, A] and B is looked up in results by id, since the picker may order them differently.
  if (results.size() >= 2 && !m_PickCandidates.empty() && SameIds(results, m_PickCandidates)) {
    // Clicking again on one spot shows each overlapping object in turn.
    std::rotate(m_PickCandidates.begin(), m_PickCandidates.begin() + 1, m_PickCandidates.end());
    const int next = m_PickCandidates.front().id;
    for (size_t i = 0; i < results.size(); ++i) {
      if (results[i].id == next) {
        chosen = i;
        break;
      }
    }
  } else {
    // A different set, a single hit or a cleared list restarts the cycle from these results.
    m_PickCandidates = results;
  }
  // ClearSelection has already run, so an empty pick leaves no ship or airplane selected.
  // PickObject sets m_Changed after this return.
  if (results.empty()) {
    m_PopupObjectID = 0;
    return;
  }
  const CObjectPicker::SelectionResult& candidate = results[chosen];
  // A picked ship or airplane stands still while it is selected.
  if (m_pShips) m_pShips->SelectShips(candidate.id);
  // Every airplane whose id set holds the id is marked, so several airplanes can be marked by one
  // pick.
  if (m_pPlanes) {
    for (CPlaneGroup* group : m_pPlanes->m_Groups)
      for (const auto& plane : group->m_Planes)
        if (plane->m_IDs.count(candidate.id)) plane->m_Selected = true;
  }
  // Stored so that PerformFlyTo can fly to the selected object when asked for the origin.
  m_PopupAnchor = GetPopupInfo(candidate);
  m_PopupObjectID = candidate.id;
  m_Changed = true;
}

void CEarth::ClearSelection() {
  if (m_pShips) m_pShips->ClearSelection();
  if (m_pPlanes) {
    for (CPlaneGroup* group : m_pPlanes->m_Groups)
      for (const auto& plane : group->m_Planes) plane->m_Selected = false;
  }
}

bool CEarth::IslandHasCaption(int id) {
  // An id with no record in the island group has no caption.
  const EarthObject* record = m_ObjectGroups[kIslandGroup].FindObject(id);
  return record && record->hasCaption;
}

Ogre::Vector3 CEarth::GetPopupInfo(const CObjectPicker::SelectionResult& c) {
  const AnchorTypes& types = GetAnchorTypes();
  CObjectsDB* db = CObjectsDB::getSingletonPtr();
  // Without an attached object the kind is 0 and the object point falls back to the hit point.
  const int kind = c.object ? c.object->GetKind() : 0;
  const Ogre::Vector3 objectPoint = c.object ? c.object->GetPosition() : c.point;

  // A star of the sky anchors at its place on the turning sky (the Sun at
  // its billboard).
  if (c.typeID != 0 && c.typeID == types.star && m_pStarrySky) {
    const Ogre::Vector3 sky = m_pStarrySky->GetObjectPosition(c.id);
    // A near-zero answer means the sky does not know the star; the case falls through to the plain
    // star case below.
    if (sky.squaredLength() > 1e-12f) return sky;
  }
  // Ships and airplanes anchor at their own nodes; one that cannot be found
  // (an airplane that has just landed) anchors at the hit point, as stars do
  // until the sky answers for them.
  if (c.typeID != 0 && c.typeID == types.vehicle) {
    Ogre::SceneNode* ship = m_pShips ? m_pShips->FindShipNode(c.id) : nullptr;
    // The first child's local position is taken through the ship node's full world transform. A
    // ship node without children anchors at the hit point.
    if (ship && ship->numChildren() > 0) return ship->_getFullTransform() * ship->getChild(0)->getPosition();
    return c.point;
  }
  // Several models can share a type id but not this test: only the plane type comes here, after
  // vehicles.
  if (c.typeID != 0 && c.typeID == types.plane) {
    // Every airplane of a model carries the model's id: the balloon opens
    // over the one that was clicked while it flies.
    if (auto* clicked = dynamic_cast<CPlane*>(c.object.get()); clicked && clicked->m_Active)
      return clicked->m_pNode->getPosition();
    // An airplane that is not flying is looked up by id and type; if it is not found, the hit
    // point is used.
    Ogre::SceneNode* plane = m_pPlanes ? m_pPlanes->FindPlane(c.id, c.typeID) : nullptr;
    return plane ? plane->getPosition() : c.point;
  }
  // Reached only when the sky has no position for the star.
  if (c.typeID != 0 && c.typeID == types.star) return c.point;

  // Big is decided in this order: listed big types, uncaptioned islands, then object size against
  // the type's threshold.
  bool big = false;
  if (db && db->GetBigObjectTypes().count(c.typeID)) {
    big = true;
  } else if (c.typeID != 0 && c.typeID == types.island && !IslandHasCaption(c.id)) {
    // An island without a captioned place record counts as big; one with a
    // caption is measured like any other object.
    big = true;
  } else if (db) {
    const float size = db->GetObjectSize(c.id);
    float threshold = 1.0f;
    {
      std::lock_guard<std::recursive_mutex> lock(ObjectsDBMutex);
      // The shared prepared statement is reset before binding so that no earlier step leaks into
      // this one. It is reset again on both paths, and the lock guards the whole use.
      if (sqlite3_stmt* statement = db->GetStatement("GetTypeSizeThreshold")) {
        sqlite3_reset(statement);
        sqlite3_bind_int(statement, 1, c.typeID);
        if (sqlite3_step(statement) == SQLITE_ROW) {
          threshold = static_cast<float>(sqlite3_column_double(statement, 0));
          // With no row, the threshold stays 1.0 and is not normalized. A row's value is passed
          // through GetNormalizedObjectSize before the comparison.
          sqlite3_reset(statement);
          threshold = db->GetNormalizedObjectSize(c.typeID, threshold);
        } else {
          sqlite3_reset(statement);
        }
      }
    }
    // Strictly greater: a size equal to the threshold counts as small.
    big = size > threshold;
  }

  // Kind 2 is tested before big, so such an object anchors at its own position even when it is
  // big.
  if (kind == 2) return objectPoint;
  // A big object anchors at the hit point rather than at any recorded position.
  if (big) return c.point;
  if (c.typeID != 0 && c.typeID == types.building && kind == 1) {
    const std::string name = c.object ? c.object->m_EntityName : std::string();
    // The name must end in "route" and be longer than 6 characters. Six characters are cut off,
    // the five of "route" and the one before it: "tower_route" gives base "tower", and the nodes
    // "tower" and then "tower01" are tried.
    if (name.size() > 6 && name.compare(name.size() - 5, 5, "route") == 0) {
      const std::string base = name.substr(0, name.size() - 6);
      for (const std::string& nodeName : {base, base + "01"}) {
        if (m_pSceneMgr && m_pSceneMgr->hasSceneNode(nodeName))
          return m_pSceneMgr->getSceneNode(nodeName)->_getDerivedPosition();
      }
    }
    // A building without a matching route node anchors at the object point.
    return objectPoint;
  }
  const Ogre::Vector3 position = db ? db->GetObjectPosition(c.id) : Ogre::Vector3::ZERO;
  // A zero database position, or no database at all, counts as no recorded position.
  if (position.squaredLength() < 1e-12f) return objectPoint;
  return position;
}

// ---- gestures --------------------------------------------------------------------------

bool CEarth::IsUserCameraAnimating() {
  // All three must hold: an animation type, a usable duration and progress below 1. A zero-length
  // animation never counts as running.
  if (!m_pUserCamera || m_pUserCamera->m_AnimationType == 0) return false;
  if (m_pUserCamera->m_AnimationDuration < kEpsilon) return false;
  return m_pUserCamera->GetAnimationProgress() < 1.0f;
}

void CEarth::Drag(float dx, float dy) {
  if (m_pUserCamera) m_pUserCamera->StopAnimation();
  m_ZoomAnimation = 0;
  // StopAnimation and the zoom-animation reset happen even when the drag is then ignored for the
  // tour.
  if (IsUserCameraAnimating() || IsAutoViewActive()) return;
  m_Changed = true;
  m_LayoutChanged = true;
  // With Shift held, a horizontal drag turns about the screen centre and a vertical drag zooms.
  // Zoom subtracts 1 from the factor, so dy 0.1 with a speed of 2 gives factor 1.2, which is zoom
  // +0.2.
  if (m_KeyShift) {
    Rotate(dx * m_ShiftRotationSpeed, 0.5f, 0.5f);
    Zoom(dy * m_ShiftZoomSpeed + 1.0f);
    return;
  }
  // Only queued here; ProcessCameraCommands delivers it. m_PanScale comes from the last SetZoom.
  m_PanCommands.push_back({PanCommand::PanBy, m_PanScale * dx, m_PanScale * dy, false});
}

void CEarth::EndPan(bool quickRelease) {
  if (IsUserCameraAnimating() || IsAutoViewActive()) return;
  m_Changed = true;
  m_LayoutChanged = true;
  // Pans still waiting are dropped, so the camera receives only the end of the gesture.
  m_PanCommands.clear();
  m_PanCommands.push_back({PanCommand::EndPan, 0.0f, 0.0f, quickRelease});
}

void CEarth::PanTo(float x, float y) {
  // Consecutive absolute pans collapse to the latest target. The flag true is passed as
  // trackInertia.
  if (!m_PanCommands.empty() && m_PanCommands.back().kind == PanCommand::PanTo)
    m_PanCommands.pop_back();
  m_PanCommands.push_back({PanCommand::PanTo, x, y, true});
  m_Changed = true;
  m_LayoutChanged = true;
}

void CEarth::Zoom(float factor) {
  if (IsAutoViewActive()) return;
  if (m_pUserCamera) m_pUserCamera->StopAnimation();
  m_ZoomAnimation = 0;
  // Each step builds on the last queued value, so zooms within one frame add up. From m_Zoom 0.2,
  // two factors of 1.1 queue 0.3 and then 0.4, each clamped to [-1, 1].
  const float base = m_ZoomQueue.empty() ? m_Zoom.load() : m_ZoomQueue.back();
  const float zoom = std::clamp(base + factor - 1.0f, -1.0f, 1.0f);
  // std::clamp passes NaN through, so a NaN factor is caught only here.
  if (std::isnan(zoom)) return;
  m_ZoomQueue.push_back(zoom);
  m_Changed = true;
  m_LayoutChanged = true;
}

void CEarth::Rotate(float angle, float x, float y) {
  if (m_pUserCamera) m_pUserCamera->StopAnimation();
  m_ZoomAnimation = 0;
  if (IsUserCameraAnimating() || IsAutoViewActive()) return;
  m_RotateCommands.push_back({angle, x, y});
  m_Changed = true;
  m_LayoutChanged = true;
}

void CEarth::ProcessCameraCommands() {
  // Zooms are applied in order before pans, so the pans of this frame use the new m_PanScale and
  // camera zoom.
  for (float zoom : m_ZoomQueue) SetZoom(zoom);
  m_ZoomQueue.clear();
  // Fetched once after the zooms. With no active camera the queued commands are still popped and
  // discarded.
  CEarthCamera* camera = GetActiveCamera();
  while (!m_PanCommands.empty()) {
    const PanCommand command = m_PanCommands.front();
    m_PanCommands.pop_front();
    if (!camera) continue;
    switch (command.kind) {
      case PanCommand::PanBy:
        camera->Pan(command.x, command.y);
        break;
      case PanCommand::PanTo:
        camera->Pan(command.x, command.y, command.flag);
        break;
      case PanCommand::EndPan:
        camera->EndPan(command.flag);
        break;
    }
  }
  while (!m_RotateCommands.empty()) {
    const RotateCommand command = m_RotateCommands.front();
    m_RotateCommands.pop_front();
    if (camera) camera->Rotate(command.angle, command.x, command.y);
  }
}

// ---- zoom ------------------------------------------------------------------------------

void CEarth::SetZoom(float zoom) {
  // Without a user camera the value is not even stored.
  if (!m_pUserCamera || std::isnan(zoom)) return;
  m_Zoom.store(zoom);
  m_Changed = true;
  m_LayoutChanged = true;
  if (m_pGrass) m_pGrass->SetScale(GrassAlphaForZoom(zoom));

  const bool stellbrook = m_ModeName == "Stellbrook";
  // m_ScrollSpeed holds two min, mid, max triples: entries 0 to 2 for the default mode and 3 to 5
  // for "Stellbrook".
  const float* speeds = stellbrook ? m_ScrollSpeed + 3 : m_ScrollSpeed;
  m_PanScale = ThreePoint(zoom, speeds[0], speeds[1], speeds[2]);

  const int type = GetActiveCameraType();
  // Only the user camera passes its zoom to the overlays. Types 1 to 3 count as fully zoomed out
  // and every other type as the default, 0.
  const float effective = type == kUserCamera ? zoom : (type >= 1 && type <= 3) ? -1.0f : 0.0f;
  CEarthCamera* camera = GetActiveCamera();
  if (camera) {
    camera->SetZoom(zoom);
    // These are set after the camera's own SetZoom, so they override whatever clip distances it
    // applied.
    if (type >= 1 && type <= 3) {
      m_pCamera->setNearClipDistance(500.0f);
      m_pCamera->setFarClipDistance(50000.0f);
    }
  }
  if (m_pPicker) UpdateObjectTypesVisibility();

  // Always the user camera's scale triple, even when another camera is active. For example, an
  // effective zoom of 0 yields m_ScaleMid.
  const float s = ThreePoint(effective, m_pUserCamera->m_ScaleMin, m_pUserCamera->m_ScaleMid,
                             m_pUserCamera->m_ScaleMax);
  if (m_pMark) m_pMark->m_ZoomScale = s;
  if (m_pCompass) m_pCompass->m_Scale = s;
  if (m_pClouds) m_pClouds->SetScale(effective);
  if (m_pCurrents) m_pCurrents->m_Zoom = zoom;
  for (PathCaptionGroup& group : m_PathCaptionGroups)
    if (group.captions) group.captions->m_Zoom = zoom;
  if (m_pPlanes) m_pPlanes->SetScale(zoom);
  if (m_pGrid && camera) m_pGrid->SetScale(camera->GetScale());
  if (m_pSkyGrid && camera) m_pSkyGrid->SetScale(camera->GetScale());
}

void CEarth::StartZoomReset(bool animated) {
  // A running camera animation, such as a flight, blocks the reset.
  if (auto* animable = dynamic_cast<CEarthAnimableCamera*>(GetActiveCamera())) {
    if (animable->m_AnimationType != 0) return;
  }
  // An animated reset records the start time and zoom, replacing any reset already running.
  if (animated) {
    m_ZoomStartTime = m_ZoomClock.GetElapsed();
    m_ZoomFrom = m_Zoom.load();
    m_ZoomAnimation = 2;
  } else if (m_ZoomAnimation == 0) {
    m_ZoomAnimation = 1;
  }
  m_Changed = true;
}

// ---- fly-to ----------------------------------------------------------------------------

void CEarth::FlyTo(const Ogre::Vector3& point) {
  // Ends any pan without inertia, so the drag does not carry on during the flight.
  if (CEarthCamera* camera = GetActiveCamera()) camera->EndPan(false);
  m_FlyToTarget = point;
  m_FlyToPending = true;
  // The current zoom is kept and restored when the flight starts.
  m_FlyToZoom = m_Zoom.load();
  m_Changed = true;
  m_MarkAllowed = false;
}

void CEarth::PerformFlyTo() {
  // Cleared first, so every early return drops the request.
  m_FlyToPending = false;
  // The origin asks for the selected object: the shell sends it when the
  // object's balloon opens off the screen. Without a selection there is
  // nowhere to go.
  if (m_FlyToTarget.squaredLength() <= 1e-12f) {
    if (m_PopupObjectID == 0 || m_PopupAnchor.squaredLength() <= 1e-12f) return;
    m_FlyToTarget = m_PopupAnchor;
  }
  // In Stellbrook the sky camera in the table is sent to the target whether or not it is active;
  // zoom and the user camera stay untouched.
  if (m_ModeName == "Stellbrook") {
    if (m_FlyToTarget.squaredLength() > 1e-12f && m_pCameraManager) {
      if (CEarthCamera* sky = m_pCameraManager->m_Cameras[kSkyCamera])
        sky->LookAtAnimated(m_FlyToTarget, 0.0f);
    }
    return;
  }
  if (!m_pUserCamera) return;
  m_pUserCamera->LookAtAnimated(m_FlyToTarget, m_FlyToZoom);
  SetZoom(m_FlyToZoom);
  // Reset after SetZoom so that no zoom animation runs alongside the flight.
  m_ZoomAnimation = 0;
}

// ---- interactive mode and lock ---------------------------------------------------------

bool CEarth::IsAutoViewActive() {
  const int type = GetActiveCameraType();
  // During a fade-in the user camera also counts as auto view, so input stays blocked until the
  // fade completes.
  if (m_pInteractiveFader && m_pInteractiveFader->m_Running && m_pInteractiveFader->m_FadingIn)
    return type == kUserCamera;
  // Otherwise the tour camera is auto view, or table entry 6 in Stellbrook.
  return type == (m_ModeName == "Stellbrook" ? 6 : kTourCamera);
}

bool CEarth::IsFading() {
  // A requested fade counts before the fader runs.
  return m_InteractiveFadeRequested ||
         (m_pInteractiveFader && m_pInteractiveFader->m_Running &&
          m_pInteractiveFader->m_FadingIn);
}

void CEarth::ToggleInteractiveMode() {
  if (!m_pCameraManager) return;
  // Flipped first; the branch acts on the new mode.
  m_InteractiveMode = !m_InteractiveMode;
  if (m_InteractiveMode) {
    m_pCameraManager->SetActiveCamera(kUserCamera);
    m_InteractiveModeEntered = true;
    if (m_pCompass) m_pCompass->m_TourMode = false;
    // Read after the switch, so the billboards follow the node the Ogre camera now hangs on.
    if (Ogre::SceneNode* node = m_pCamera->getParentSceneNode()) m_Billboards.SetCamera(node);
    // Target and current blend are set together, so there is no visible transition on entry:
    // hidden when locked, shown otherwise.
    const float blend = IsCameraLocked() ? 0.0f : 1.0f;
    m_Billboards.SetBlendTarget(blend, 0.3f);
    m_Billboards.m_Blend = blend;
    SetZoom(0.0f);
  } else {
    // Started before the switch, while the user camera is still active, so StartZoomReset's
    // animation check applies to it.
    StartZoomReset(true);
    m_pCameraManager->SetActiveCamera(kTourCamera);
    if (Ogre::SceneNode* node = m_pCamera->getParentSceneNode()) m_Billboards.SetCamera(node);
    m_Billboards.SetBlendTarget(1.0f, 0.3f);
    m_Billboards.m_Blend = 1.0f;
    if (m_pCompass) m_pCompass->m_TourMode = true;
  }
  m_LayoutChanged = true;
}

bool CEarth::IsCameraLocked() {
  // The sky camera's lock applies only while it is active; every other type uses the user camera.
  if (GetActiveCameraType() == kSkyCamera && m_pSkyCamera) {
    // Locking starts a straightening that already counts as locked.
    return m_pSkyCamera->m_Locked || m_pSkyCamera->m_AnimationType == CStarrySkyCamera::kStraighten;
  }
  // For example, m_FixedMode false with m_FixedModeRequest true counts as locked.
  if (!m_pUserCamera) return false;
  // The fixed mode last asked for: a pending request flips the current one.
  return m_pUserCamera->m_FixedMode != m_pUserCamera->m_FixedModeRequest;
}

void CEarth::SetCameraLock(bool locked, bool animated) {
  m_ZoomAnimation = 0;
  if (GetActiveCameraType() == kSkyCamera && m_pSkyCamera) {
    // The horizon line shows while the camera holds to the horizon: shown at
    // once and faded in, or faded out and then hidden.
    m_pSkyCamera->SetLocked(locked, animated);
    // The horizon part is looked up by name each time; when it is missing, only the compass
    // follows the lock.
    if (CStarrySkyGridPart* horizon = m_pSkyGrid ? m_pSkyGrid->FindPart("HG_Horizon") : nullptr)
      horizon->SetVisible(locked, true);
    if (m_pCompass) m_pCompass->SetEnabled(locked);
  } else if (m_pUserCamera) {
    m_pUserCamera->SetFixedMode(locked, animated);
    // Without animation, the node moves at once rather than on the next frame.
    if (!animated) m_pUserCamera->Update();
    if (m_InteractiveMode) {
      float duration = 0.0f;
      if (m_pUserCamera->m_AnimationType != 0) duration = m_pUserCamera->m_AnimationDuration;
      // The blend lasts as long as the lock animation, and at least 0.3 s: a 0.1 s animation still
      // blends over 0.3 s.
      m_Billboards.SetBlendTarget(locked ? 0.0f : 1.0f, std::max(duration, 0.3f));
    }
  }
  m_Changed = true;
  m_LayoutChanged = true;
}

// ---- keys ------------------------------------------------------------------------------

bool CEarth::keyPressed(const KeyEvent& event) {
  m_Changed = true;
  m_LayoutChanged = true;
  // W, A, S and D act as arrows only while Tuning.EnableDraw is at most 0.5, which includes the
  // default of 0 when the parameter is absent.
  const bool letters = GetModeParameter("Tuning.EnableDraw", 0.0f) <= 0.5f;
  switch (event.key) {
    case kKeyUp: m_KeyUp = true; break;
    case kKeyDown: m_KeyDown = true; break;
    case kKeyLeft: m_KeyLeft = true; break;
    case kKeyRight: m_KeyRight = true; break;
    case kKeyW: if (letters) m_KeyUp = true; break;
    case kKeyS: if (letters) m_KeyDown = true; break;
    case kKeyA: if (letters) m_KeyLeft = true; break;
    case kKeyD: if (letters) m_KeyRight = true; break;
    case kKeyPadMinus: case kKeyMinus: m_KeyZoomOut = true; break;
    case kKeyPadPlus: case kKeyEquals: m_KeyZoomIn = true; break;
    case kKeyLeftShift: case kKeyRightShift: m_KeyShift = true; break;
    case kKeyLeftCtrl: case kKeyRightCtrl: m_KeyCtrl = true; break;
    // A press only records Escape; the action happens on release.
    case kKeyEscape: m_EscapePressed = true; break;
    default: break;
  }
  // Every key counts as handled.
  return true;
}

bool CEarth::keyReleased(const KeyEvent& event) {
  m_Changed = true;
  m_LayoutChanged = true;
  const bool letters = GetModeParameter("Tuning.EnableDraw", 0.0f) <= 0.5f;
  switch (event.key) {
    case kKeyUp: m_KeyUp = false; break;
    case kKeyDown: m_KeyDown = false; break;
    case kKeyLeft: m_KeyLeft = false; break;
    case kKeyRight: m_KeyRight = false; break;
    case kKeyW: if (letters) m_KeyUp = false; break;
    case kKeyS: if (letters) m_KeyDown = false; break;
    case kKeyA: if (letters) m_KeyLeft = false; break;
    case kKeyD: if (letters) m_KeyRight = false; break;
    case kKeyPadMinus: case kKeyMinus: case kKeyPageDown: m_KeyZoomOut = false; break;
    case kKeyPadPlus: case kKeyEquals: case kKeyPageUp: m_KeyZoomIn = false; break;
    case kKeyLeftShift: case kKeyRightShift: m_KeyShift = false; break;
    case kKeyLeftCtrl: case kKeyRightCtrl: m_KeyCtrl = false; break;
    case kKeyEscape:
      // Escape in interactive mode fades back to the tour.
      if (m_InteractiveMode && m_EscapePressed && !m_InteractiveFadeRequested &&
          !(m_pInteractiveFader && m_pInteractiveFader->m_Running &&
            m_pInteractiveFader->m_FadingIn)) {
        // Cleared only when a fade starts. A release during a fade keeps the flag, so a later
        // release can still start the fade.
        m_EscapePressed = false;
        if (m_pInteractiveFader) m_pInteractiveFader->Start();
      }
      break;
    default: break;
  }
  return true;
}
