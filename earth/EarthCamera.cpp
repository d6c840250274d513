#include "earth/EarthCamera.h"

#include <cmath>

#include <OgreCamera.h>
#include <OgreException.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <limits>
#include <set>

#include "Engine/util/EngineUtils.h"
#include "Engine/util/Log.h"
#include "earth/StarrySkyCamera.h"
#include "shared/Format.h"

namespace {

constexpr float kEpsilon = std::numeric_limits<float>::epsilon();

// The body of an operation a camera does not support: its signature in the
// log, nothing else.
void LogUnsupported(const char* signature) { LogLine(FormatString("%s", signature)); }

bool InTable(int type) { return type >= 0 && type < kEarthCameraTypeCount; }
bool InReservedGroup(int type) { return type >= 1 && type <= 3; }
bool InEarthFamily(int type) { return type == 0 || type == 4; }
bool InSkyFamily(int type) { return type == 5 || type == 6; }

}  // namespace

// ---------------------------------------------------------------------------
// CEarthCamera

CEarthCamera::CEarthCamera(Ogre::Camera* camera, TuningControl* tuning)
    : CTuningControlListener(tuning), m_pCamera(camera), m_pNode(nullptr) {
  Ogre::SceneManager* manager = GetMainSceneManager();
  if (!manager)
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALID_STATE, "No scene manager for the camera's node",
                "CEarthCamera::CEarthCamera");
  m_pNode = manager->getRootSceneNode()->createChildSceneNode(
      MakeUniqueName("CameraNode"), Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
}

CEarthCamera::~CEarthCamera() {
  if (HoldsOgreCamera()) m_pNode->detachObject(m_pCamera);
  if (m_pNode) m_pNode->getCreator()->destroySceneNode(m_pNode->getName());
}

bool CEarthCamera::HoldsOgreCamera() const {
  return m_pCamera && m_pNode && m_pCamera->getParentSceneNode() == m_pNode;
}

void CEarthCamera::SetPose(Ogre::Camera* camera, const Ogre::Vector3&, const Ogre::Quaternion&) {
  Attach(camera);
}

void CEarthCamera::Attach(Ogre::Camera* camera) {
  m_pCamera = camera;
  if (!m_pCamera) return;
  if (m_pCamera->isAttached()) m_pCamera->detachFromParent();
  // The node alone places the camera: its own offset goes. The engine keeps
  // these two only for compatibility, hence the silenced warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  m_pCamera->setPosition(Ogre::Vector3::ZERO);
  m_pCamera->setOrientation(Ogre::Quaternion::IDENTITY);
#pragma GCC diagnostic pop
  m_pNode->attachObject(m_pCamera);
  UpdateProjection();
  Update();
}

void CEarthCamera::Detach() {
  // Another camera may have taken the Ogre camera already.
  if (HoldsOgreCamera()) m_pNode->detachObject(m_pCamera);
}

void CEarthCamera::Rotate(float, float, float) { LogUnsupported(__PRETTY_FUNCTION__); }

void CEarthCamera::Pan(float, float) { LogUnsupported(__PRETTY_FUNCTION__); }

void CEarthCamera::Pan(float, float, bool) { LogUnsupported(__PRETTY_FUNCTION__); }

void CEarthCamera::EndPan(bool) { LogUnsupported(__PRETTY_FUNCTION__); }

void CEarthCamera::LookAt(const Ogre::Vector3&) { LogUnsupported(__PRETTY_FUNCTION__); }

void CEarthCamera::LookAt(float, float) { LogUnsupported(__PRETTY_FUNCTION__); }

void CEarthCamera::LookAtAnimated(const Ogre::Vector3&, float) {
  LogUnsupported(__PRETTY_FUNCTION__);
}

void CEarthCamera::StopRotation() { LogUnsupported(__PRETTY_FUNCTION__); }

void CEarthCamera::RotateToNorth(bool) { LogUnsupported(__PRETTY_FUNCTION__); }

void CEarthCamera::SetPan(Ogre::Quaternion) { LogUnsupported(__PRETTY_FUNCTION__); }

Ogre::Vector3 CEarthCamera::GetTarget() { return Ogre::Vector3::ZERO; }

float CEarthCamera::GetScale() { return 1.0f; }

const Ogre::Quaternion* CEarthCamera::GetState() { throw CUnsupportedCameraOperation(); }

// ---------------------------------------------------------------------------
// CEarthAnimableCamera

CEarthAnimableCamera::CEarthAnimableCamera(Ogre::Camera* camera, TuningControl* tuning)
    : CEarthCamera(camera, tuning) {}

void CEarthAnimableCamera::Detach() {
  StopAnimation();
  CEarthCamera::Detach();
}

void CEarthAnimableCamera::StopAnimation() { m_AnimationType = 0; }

void CEarthAnimableCamera::StartAnimation(int type, float duration) {
  m_AnimationType = type;
  m_AnimationStart = m_AnimationTimer.GetElapsed();
  m_AnimationDuration = duration;
}

float CEarthAnimableCamera::GetAnimationProgress() {
  if (m_AnimationDuration < kEpsilon) return 1.0f;
  return (m_AnimationTimer.GetElapsed() - m_AnimationStart) / m_AnimationDuration;
}

// ---------------------------------------------------------------------------
// CEarthCameraManager

CEarthCameraManager::CEarthCameraManager(Ogre::Camera* camera)
    : m_pCamera(camera), m_Cameras(kEarthCameraTypeCount, nullptr) {}

CEarthCameraManager::~CEarthCameraManager() {
  // A camera stored under two types is deleted once.
  std::set<CEarthCamera*> deleted;
  for (CEarthCamera* camera : m_Cameras)
    if (camera && deleted.insert(camera).second) delete camera;
  m_Cameras.clear();
}

bool CEarthCameraManager::IsAnimating() {
  CEarthCamera* camera = GetActiveCamera();
  return camera && camera->IsAnimating();
}

bool CEarthCameraManager::IsBusy() {
  CEarthCamera* camera = GetActiveCamera();
  return camera && camera->IsBusy();
}

void CEarthCameraManager::AddCamera(CEarthCamera* camera, EarthCameraType type) {
  if (!InTable(type)) return;
  CEarthCamera* previous = m_Cameras[type];
  if (previous) LogLine(FormatString("%s: Already has camera %i", __PRETTY_FUNCTION__, type));
  m_Cameras[type] = camera;
  // The table owns its cameras: a replaced one is freed (the active index
  // then names the new camera, which takes the Ogre camera on the next
  // switch).
  if (previous && previous != camera) {
    previous->Detach();
    delete previous;
  }
}

CEarthCamera* CEarthCameraManager::GetActiveCamera() {
  return InTable(m_ActiveCamera) ? m_Cameras[m_ActiveCamera] : nullptr;
}

void CEarthCameraManager::SetActiveCamera(EarthCameraType type) {
  const int old = m_ActiveCamera;
  if (type == old) return;
  // The table has seven entries; any other index would reach past it.
  if (!InTable(type)) return;
  // A switch to an empty entry would leave the view without a camera: the
  // active camera stays.
  if (!m_Cameras[type]) {
    if (!(m_ReportedEmpty & (1u << type))) {
      m_ReportedEmpty |= 1u << type;
      LogLine(FormatString("%s: No camera %i", __PRETTY_FUNCTION__, type));
    }
    return;
  }
  CEarthCamera* oldCamera = GetActiveCamera();
  Ogre::Camera* cam = m_pCamera;

  const bool reserved = InReservedGroup(type) && InReservedGroup(old);
  const bool sameFamily =
      (InEarthFamily(type) && InEarthFamily(old)) || (InSkyFamily(type) && InSkyFamily(old));

  // The pose the new camera continues from.
  Ogre::Vector3 position = Ogre::Vector3::ZERO;
  Ogre::Quaternion orientation = Ogre::Quaternion::IDENTITY;
  CEarthCamera::ClipDistances savedClip(0.0f, 0.0f);
  if (cam) {
    if (reserved) {
      savedClip = {cam->getNearClipDistance(), cam->getFarClipDistance()};
      if (oldCamera) {
        CEarthCamera::ClipDistances clip = savedClip;
        oldCamera->UpdateClipDistances(clip);
        cam->setNearClipDistance(clip.first);
        cam->setFarClipDistance(clip.second);
      }
      position = cam->getDerivedPosition();
      orientation = cam->getDerivedOrientation();
    } else if (sameFamily || type == kTourCamera) {
      position = cam->getDerivedPosition();
      orientation = cam->getDerivedOrientation();
    } else if (type == kSkyCamera && old != 6) {
      // The sky camera starts over the globe point the old camera looked at,
      // or where the Ogre camera's node stands when it looked at none.
      if (oldCamera) position = oldCamera->GetTarget();
      if (position.squaredLength() < 1e-12f) {
        Ogre::SceneNode* node = cam->getParentSceneNode();
        position = node ? node->_getDerivedPosition() : Ogre::Vector3::ZERO;
      }
      if (Ogre::SceneNode* node = cam->getParentSceneNode())
        orientation = node->_getDerivedOrientation();
    }
  }

  if (oldCamera) oldCamera->Detach();
  m_ActiveCamera = type;

  CEarthCamera* next = m_Cameras[type];
  if (reserved) {
    if (next) next->SetPose(cam, position, orientation);
    if (cam) {
      cam->setNearClipDistance(savedClip.first);
      cam->setFarClipDistance(savedClip.second);
    }
  } else if (type == kSkyCamera) {
    // The sky camera stands where the old camera looked; from its own family
    // it keeps the old orientation.
    if (auto* sky = dynamic_cast<CStarrySkyCamera*>(next))
      sky->EnterFrom(cam, position, orientation, sameFamily);
    else
      next->SetPose(cam, position, orientation);
  } else if (type == kTourCamera || type == 6 || (type == kUserCamera && old == kTourCamera)) {
    next->SetPose(cam, position, orientation);
  } else {
    next->Attach(cam);
  }
}

bool MendClipDistances(float& nearClip, float& farClip) {
  constexpr float kMinNearClip = 1e-2f;
  if (nearClip >= kMinNearClip && farClip > nearClip && std::isfinite(farClip)) return false;
  if (!(nearClip >= kMinNearClip) || !std::isfinite(nearClip)) nearClip = kMinNearClip;
  if (!(farClip > nearClip) || !std::isfinite(farClip)) farClip = 2.0f * nearClip;
  return true;
}
