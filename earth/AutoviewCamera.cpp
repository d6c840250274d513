#include "earth/AutoviewCamera.h"

#include <OgreCamera.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Engine/util/Log.h"
#include "Engine/util/PerlinNoise.h"
#include "app/FrameClock.h"
#include "platform/Random.h"
#include "shared/Format.h"

namespace {

constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
constexpr float kPi = 3.14159265358979323846f;
constexpr float kDegToRad = kPi / 180.0f;

// The sway: heading and tilt follow noise, the roll turns steadily.
constexpr float kYawAmplitude = 45.0f * kDegToRad;
constexpr float kYawNoiseSpeed = 0.005f;
constexpr float kPitchAmplitude = 5.0f * kDegToRad;
constexpr float kPitchNoiseSpeed = 0.01f;
constexpr float kPitchBase = -1.15f;
constexpr float kRollRate = 0.00666f;

// The field of view the engine can project with: strictly between 0 and pi.
constexpr float kMinFOV = 1e-3f;
constexpr float kMaxFOV = kPi - 1e-3f;
// The smallest near clip distance; the engine refuses 0 and below.
// The shortest axis a frame is still built from.
constexpr float kMinAxisLength = 1e-6f;

// A value in [0, 1] from the program's random generator.
float Random01() { return static_cast<float>(plat::rand()) / static_cast<float>(plat::kRandMax); }

bool IsFinite(const Ogre::Vector3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

CEarthAutoviewCamera::CEarthAutoviewCamera(Ogre::Camera* camera, TuningControl* tuning,
                                           const std::string& fovKey, float scaleMid)
    : CEarthCamera(camera, tuning),
      m_ChangeDirMinAngle(10.0f * kDegToRad),
      m_ChangeDirMaxAngle(60.0f * kDegToRad),
      m_FOVKey(fovKey) {
  // The first pause, whatever the tuning says; frozen until the tour is
  // shown.
  m_DirectionTimer.Restart(-(100.0f + 20.0f * Random01()));
  m_DirectionTimer.Pause();
  NewPhases();

  AddParameterLink("Camera.Earth.OrbitRadius", [this](float v) { m_OrbitRadius = v; });
  AddParameterLink("Camera.Earth.ObjectRadius", [this](float v) { m_ObjectRadius = v; });
  float scale = scaleMid;
  if (!(std::fabs(scale) >= kEpsilon) || !std::isfinite(scale)) {
    ReportGuard(GUARD_SCALE, __PRETTY_FUNCTION__,
                FormatString("the field of view's scale is %g, using 1", scaleMid));
    scale = 1.0f;
  }
  AddParameterLink(fovKey, [this, scale](float v) { m_FOV = v / scale; });
}

// ---------------------------------------------------------------------------
// Guards

void CEarthAutoviewCamera::ReportGuard(Guard guard, const char* signature,
                                       const std::string& what) {
  if (m_ReportedGuards & guard) return;
  m_ReportedGuards |= guard;
  LogLine(FormatString("%s: %s; check the tuning values \"Camera.Earth.*\", \"%s\" and "
                       "\"AutoView*\".",
                       signature, what.c_str(), m_FOVKey.c_str()));
}

float CEarthAutoviewCamera::GetUsableFOV() {
  const float fov = m_FOV * m_ZoomScale;
  if (std::isfinite(fov) && fov >= kMinFOV && fov <= kMaxFOV) return fov;
  const float usable = std::isfinite(fov) ? std::clamp(fov, kMinFOV, kMaxFOV) : kMinFOV;
  ReportGuard(GUARD_FOV_RANGE, __PRETTY_FUNCTION__,
              FormatString("field of view %g is out of range, using %g", fov, usable));
  return usable;
}

// ---------------------------------------------------------------------------
// Frame

bool CEarthAutoviewCamera::SetOrbitAxes(Ogre::Vector3 y, Ogre::Vector3 z) {
  if (!IsFinite(y) || !IsFinite(z)) return false;
  if (!(y.normalise() > kMinAxisLength)) return false;
  Ogre::Vector3 x = y.crossProduct(z);
  if (!(x.normalise() > kMinAxisLength)) return false;
  z = x.crossProduct(y);
  Ogre::Quaternion orbit;
  orbit.FromAxes(x, y, z);
  orbit.normalise();
  if (!std::isfinite(orbit.w) || !std::isfinite(orbit.x) || !std::isfinite(orbit.y) ||
      !std::isfinite(orbit.z))
    return false;
  m_Orbit = orbit;
  return true;
}

float CEarthAutoviewCamera::TourDelta() const {
  return g_pFrameClock ? g_pFrameClock->Delta * m_Clock.m_Speed : 0.0f;
}

void CEarthAutoviewCamera::PlaceNode() {
  float radius = m_OrbitRadius;
  if (!std::isfinite(radius)) {
    ReportGuard(GUARD_ORBIT, __PRETTY_FUNCTION__,
                FormatString("the orbit radius %g is unusable, using 0", radius));
    radius = 0.0f;
  }
  m_pNode->setPosition(m_Orbit.yAxis() * radius);
  m_pNode->setOrientation(m_Orbit);
}

void CEarthAutoviewCamera::ApplySway() {
  const float t = m_Clock.GetElapsed();
  m_Yaw = PerlinNoise3(t * kYawNoiseSpeed, m_YawPhase, 0.0f) * kYawAmplitude;
  m_PitchAngle = PerlinNoise3(t * kPitchNoiseSpeed, m_PitchPhase, 0.0f) * kPitchAmplitude +
                 kPitchBase;
  m_Roll = -(t + m_RollPhase) * kRollRate;
  m_pNode->yaw(Ogre::Radian(m_Yaw));
  m_pNode->pitch(Ogre::Radian(m_PitchAngle));
  m_pNode->roll(Ogre::Radian(m_Roll));
}

void CEarthAutoviewCamera::Update() {
  if (std::fabs(m_Clock.m_Speed) <= kEpsilon) return;
  UpdateDirectionChange();
  MoveOrbit();
  ApplySway();
}

void CEarthAutoviewCamera::MoveOrbit() {
  const float angle = -m_MoveAngleSpeed * TourDelta();
  if (std::isfinite(angle)) {
    const Ogre::Quaternion turn(Ogre::Radian(angle), m_Orbit.xAxis());
    if (!SetOrbitAxes(turn * m_Orbit.yAxis(), turn * m_Orbit.zAxis()))
      ReportGuard(GUARD_ORBIT, __PRETTY_FUNCTION__, "the forward motion is unusable");
  } else {
    ReportGuard(GUARD_ORBIT, __PRETTY_FUNCTION__,
                FormatString("the forward step %g is unusable", angle));
  }
  PlaceNode();
}

// ---------------------------------------------------------------------------
// Random turns

void CEarthAutoviewCamera::RestartPause() {
  m_DirectionTimer.Restart(-(m_ChangeDirMinTime +
                             Random01() * (m_ChangeDirMaxTime - m_ChangeDirMinTime)));
}

void CEarthAutoviewCamera::UpdateDirectionChange() {
  const float elapsed = m_DirectionTimer.GetElapsed();
  if (elapsed > 0.0f && m_TurnRemaining <= 0.0f) {
    m_TurnPositive = (plat::rand() & 1) == 1;
    m_TurnRemaining =
        m_ChangeDirMinAngle + Random01() * (m_ChangeDirMaxAngle - m_ChangeDirMinAngle);
    const float duration = m_TurnRemaining / m_ChangeDirAngleSpeed;
    m_TurnFrequency = kPi / duration;
    m_TurnStart = m_Clock.GetElapsed();
    if (m_TurnRemaining > 0.0f &&
        (!(m_ChangeDirAngleSpeed >= kEpsilon) || !std::isfinite(m_TurnRemaining) ||
         !std::isfinite(m_TurnFrequency) || !(m_TurnFrequency > 0.0f))) {
      // A turn without a usable speed would never end (or turn by an
      // undefined angle): it is dropped and the next pause starts.
      ReportGuard(GUARD_TURN, __PRETTY_FUNCTION__,
                  FormatString("a turn of %g radians at %g radians per second cannot run",
                               m_TurnRemaining, m_ChangeDirAngleSpeed));
      m_TurnRemaining = 0.0f;
      RestartPause();
      return;
    }
  }
  if (m_TurnRemaining <= 0.0f) return;

  const float u = m_Clock.GetElapsed() - m_TurnStart;
  float step = std::fabs(0.5f * std::sin(u * m_TurnFrequency)) * TourDelta() *
               m_ChangeDirAngleSpeed * kPi;
  if (!std::isfinite(step)) step = 0.0f;
  m_TurnRemaining -= step;
  const Ogre::Vector3 y = m_Orbit.yAxis();
  const Ogre::Quaternion turn(Ogre::Radian(m_TurnPositive ? step : -step), y);
  SetOrbitAxes(y, turn * m_Orbit.zAxis());
  if (m_TurnRemaining <= 0.0f) RestartPause();
}

void CEarthAutoviewCamera::SetChangeDirParameters(float minTime, float maxTime,
                                                  float minAngleDegrees, float maxAngleDegrees,
                                                  float angleSpeed) {
  m_ChangeDirMinTime = minTime;
  m_ChangeDirMaxTime = maxTime;
  m_ChangeDirMinAngle = minAngleDegrees * kDegToRad;
  m_ChangeDirMaxAngle = maxAngleDegrees * kDegToRad;
  m_ChangeDirAngleSpeed = angleSpeed;
  m_TurnRemaining = 0.0f;
  m_TurnPositive = true;
  RestartPause();
}

// ---------------------------------------------------------------------------
// Start, activation and projection

void CEarthAutoviewCamera::NewPhases() {
  m_YawPhase = 10.0f + 990.0f * Random01();
  m_PitchPhase = m_YawPhase + 10.0f + 990.0f * Random01();
  m_RollPhase = m_PitchPhase + 10.0f + 990.0f * Random01();
}

void CEarthAutoviewCamera::Randomize() {
  Update();
  const float angle = -kPi + 2.0f * kPi * Random01();
  Ogre::Vector3 axis;
  axis.x = Random01();
  axis.y = Random01();
  axis.z = Random01();
  // All three draws 0 give no axis: the orientation stays.
  if (axis.normalise() > kMinAxisLength) {
    const Ogre::Quaternion turn(Ogre::Radian(angle), axis);
    SetOrbitAxes(turn * m_Orbit.yAxis(), turn * m_Orbit.zAxis());
  }
  Update();
  // The tour has no gestures: this only logs, and draws its angle.
  Rotate(-kPi + 2.0f * kPi * Random01(), 0.5f, 0.5f);
}

void CEarthAutoviewCamera::Attach(Ogre::Camera* camera) {
  if (m_DirectionTimer.m_Paused) {
    m_DirectionTimer.Resume();
    // The tour speed may have been written while the tour was not shown:
    // the pause goes on at the current one, not at the speed it stopped with.
    m_DirectionTimer.SetSpeed(m_Clock.m_Speed);
  }
  NewPhases();
  CEarthCamera::Attach(camera);
}

void CEarthAutoviewCamera::SetPose(Ogre::Camera* camera, const Ogre::Vector3& position,
                                   const Ogre::Quaternion& orientation) {
  Attach(camera);
  // The place (the direction of position from the globe centre) and the
  // heading (orientation's X axis made square to it) are taken over; the
  // distance, tilt and sway stay the tour's own.
  Ogre::Vector3 y = position;
  if (!IsFinite(y) || y.squaredLength() < kMinAxisLength * kMinAxisLength) y = m_Orbit.yAxis();
  if (!SetOrbitAxes(y, orientation.xAxis().crossProduct(y)) && !SetOrbitAxes(y, m_Orbit.zAxis()))
    SetOrbitAxes(y, y.perpendicular());
  // The node shows the pose at once, also while the tour stands still.
  PlaceNode();
  ApplySway();
}

void CEarthAutoviewCamera::Detach() {
  // Bring the pause up to date before freezing it, so that it continues
  // exactly where it stopped.
  if (!m_DirectionTimer.m_Paused) {
    m_DirectionTimer.GetElapsed();
    m_DirectionTimer.Pause();
  }
  CEarthCamera::Detach();
}

void CEarthAutoviewCamera::UpdateProjection() {
  if (!m_pCamera) return;
  m_pCamera->setFOVy(Ogre::Radian(GetUsableFOV()));
  ClipDistances clip(0.0f, 0.0f);
  UpdateClipDistances(clip);
  m_pCamera->setNearClipDistance(clip.first);
  m_pCamera->setFarClipDistance(clip.second);
}

void CEarthAutoviewCamera::UpdateClipDistances(ClipDistances& out) {
  float nearClip = (m_OrbitRadius - m_ObjectRadius) * 0.5f;
  float farClip = 2.0f * m_OrbitRadius;
  const float rawNear = nearClip, rawFar = farClip;
  if (MendClipDistances(nearClip, farClip)) {
    ReportGuard(GUARD_CLIP, __PRETTY_FUNCTION__,
                FormatString("clip distances %g and %g are unusable", rawNear, rawFar));
  }
  out = {nearClip, farClip};
}

void CEarthAutoviewCamera::SetZoomScale(float factor) {
  m_ZoomScale = factor;
  if (HoldsOgreCamera()) UpdateProjection();
}

void CEarthAutoviewCamera::SetZoom(float) {}

void CEarthAutoviewCamera::UpdatePosition() {}

bool CEarthAutoviewCamera::IsAnimating() { return true; }

bool CEarthAutoviewCamera::IsBusy() { return false; }

bool CEarthAutoviewCamera::IsMoving() { return true; }
