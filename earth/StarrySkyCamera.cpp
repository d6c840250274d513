#include "earth/StarrySkyCamera.h"

#include <OgreCamera.h>
#include <OgreMath.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "Engine/util/Log.h"
#include "app/FrameClock.h"
#include "earth/CameraMath.h"
#include "earth/OrbitalControlledCamera.h"
#include "shared/Format.h"

namespace {

using namespace camera_math;

constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
constexpr float kPi = 3.14159265358979323846f;
constexpr float kHalfPi = kPi * 0.5f;
constexpr float kDegToRad = kPi / 180.0f;
constexpr float kRadToDeg = 180.0f / kPi;
const Ogre::Vector3 kNorth = Ogre::Vector3::UNIT_Z;

// The tuning's field-of-view range is kept within these.
constexpr float kTuningMinFOV = 0.01f;
constexpr float kTuningMaxFOV = kHalfPi;
// What the engine can project with.
constexpr float kMinFOV = 1e-3f;
constexpr float kMaxFOV = kPi - 1e-3f;
// The sky is far away and the ground is not drawn close by.
constexpr float kNearClip = 10000.0f;
constexpr float kFarClip = 330000000.0f;
// A vector shorter than this has no direction.
constexpr float kMinAxisLength = 1e-6f;
// The locked view stays this far (degrees) from the zenith and the nadir.
constexpr float kPoleMargin = 1.0f;
// sin(kPoleMargin): the smallest divisor of a horizontal relative pan.
constexpr float kMinPanDivisor = 0.017452406f;
// Turns smaller than this (radians) are not animated.
constexpr float kMinAnimatedTurn = 0.1f * kDegToRad;
// Coasting slows linearly below this speed (radians per second).
constexpr float kDampThreshold = 0.1f;

// The signed angle about axis from u to v.
float SignedAngle(const Ogre::Vector3& axis, const Ogre::Vector3& u, const Ogre::Vector3& v) {
  return std::atan2(u.crossProduct(v).dotProduct(axis), u.dotProduct(v));
}

// A turn by angle about axis; false (and out untouched) when the angle is
// not finite or the axis has no direction.
bool AxisTurn(float angle, Ogre::Vector3 axis, Ogre::Quaternion& out) {
  if (!std::isfinite(angle) || !IsFinite(axis)) return false;
  if (!(axis.normalise() > kMinAxisLength)) return false;
  out.FromAngleAxis(Ogre::Radian(angle), axis);
  return true;
}

// The same rotation with a non-negative real part, so that it turns the
// short way and a slerp toward it from the identity never passes through a
// zero quaternion.
Ogre::Quaternion ShortWay(const Ogre::Quaternion& q) { return q.w < 0.0f ? -q : q; }

}  // namespace

CStarrySkyCamera::CStarrySkyCamera(Ogre::Camera* camera, TuningControl* tuning)
    : CEarthAnimableCamera(camera, tuning) {
  // No blend runs: its timer counts as one second in.
  m_FOVBlendTimer.m_Time = 1.0f;
}

void CStarrySkyCamera::Init(const std::string& name, Ogre::SceneNode* parent) {
  Ogre::SceneNode* current = m_pNode->getParentSceneNode();
  if (parent && current != parent) {
    if (current) current->removeChild(m_pNode);
    parent->addChild(m_pNode);
  }
  m_TuningPrefix = "Camera." + name + ".";
  const std::string& prefix = m_TuningPrefix;

  GetParameter(prefix + "FOV", 0.7f);
  GetParameter(prefix + "MinFOV", 0.3f);
  GetParameter(prefix + "MaxFOV", 1.3f);
  AddParameterLink(prefix + "FOV", prefix + "MinFOV", prefix + "MaxFOV",
                   [this](float fov, float minFov, float maxFov) {
                     m_FOV = std::isfinite(fov) ? fov : 0.7f;
                     m_MinFOV = std::isfinite(minFov) ? minFov : 0.3f;
                     m_MaxFOV = std::isfinite(maxFov) ? maxFov : 1.3f;
                     m_MinFOV = std::clamp(m_MinFOV, kTuningMinFOV, kTuningMaxFOV);
                     m_MaxFOV = std::clamp(m_MaxFOV, kTuningMinFOV, kTuningMaxFOV);
                     m_MinFOV = std::min(m_MinFOV, m_MaxFOV);
                     m_FOV = std::clamp(m_FOV, m_MinFOV, m_MaxFOV);
                     SetZoom(m_Zoom);
                   });
  AddParameterLink(prefix + "StartAngle", [this](float v) { m_StartAngle = v; });
  m_EarthRadius = GetParameter(prefix + "EarthRadius", 0.0f);
  AddParameterLink(prefix + "ObserverHeight", [this](float v) {
    m_ObserverHeight = v;
    // A node at the origin has no direction to move along and stays there.
    SetNodePosition(m_pNode->getPosition().normalisedCopy() * (m_EarthRadius + v));
  });
}

// ---------------------------------------------------------------------------
// Helpers

void CStarrySkyCamera::ReportGuard(Guard guard, const char* signature, const std::string& what) {
  if (m_ReportedGuards & guard) return;
  m_ReportedGuards |= guard;
  LogLine(FormatString("%s: %s; check the tuning values under \"%s\".", signature, what.c_str(),
                       m_TuningPrefix.c_str()));
}

float CStarrySkyCamera::UsableFOV(float fov) {
  if (std::isfinite(fov) && fov >= kMinFOV && fov <= kMaxFOV) return fov;
  const float usable =
      std::isfinite(fov) ? std::clamp(fov, kMinFOV, kMaxFOV) : std::clamp(m_FOV, kMinFOV, kMaxFOV);
  ReportGuard(GUARD_FOV_RANGE, __PRETTY_FUNCTION__,
              FormatString("field of view %g is out of range, using %g", fov, usable));
  return usable;
}

Ogre::Vector3 CStarrySkyCamera::ObserverPosition() const {
  return HoldsOgreCamera() ? m_pCamera->getDerivedPosition() : m_pNode->_getDerivedPosition();
}

Ogre::Vector3 CStarrySkyCamera::ViewRight() const {
  return HoldsOgreCamera() ? m_pCamera->getDerivedRight()
                           : m_pNode->_getDerivedOrientation().xAxis();
}

Ogre::Quaternion CStarrySkyCamera::LevellingTurn() const {
  // Node Y onto the vertical levels the view; then the tilt about the
  // levelled right direction lifts it above the horizon.
  const Ogre::Quaternion level =
      m_pNode->_getDerivedOrientation().yAxis().getRotationTo(m_pNode->_getDerivedPosition());
  Ogre::Quaternion tilt = Ogre::Quaternion::IDENTITY;
  AxisTurn(m_StartAngle * kDegToRad, level * ViewRight(), tilt);
  return ShortWay(tilt * level);
}

void CStarrySkyCamera::SetNodePosition(const Ogre::Vector3& position) {
  if (IsFinite(position)) m_pNode->setPosition(position);
}

bool CStarrySkyCamera::SetNodeOrientation(const Ogre::Quaternion& orientation) {
  if (!IsFinite(orientation) || !(orientation.Norm() > kMinAxisLength)) return false;
  Ogre::Quaternion q = orientation;
  q.normalise();
  m_pNode->setOrientation(q);
  return true;
}

void CStarrySkyCamera::ApplyRotation() {
  const Ogre::Quaternion rotation = m_Rotation;
  m_Rotation = Ogre::Quaternion::IDENTITY;
  if (rotation == Ogre::Quaternion::IDENTITY) return;
  if (!IsFinite(rotation) || !(rotation.Norm() > kMinAxisLength)) return;
  m_pNode->rotate(rotation, Ogre::Node::TS_PARENT);
  // Keeps rounding from piling up frame after frame.
  SetNodeOrientation(m_pNode->getOrientation());
}

void CStarrySkyCamera::FinishStraightening() {
  if (m_AnimationType != kStraighten) return;
  m_AnimationType = 0;
  m_pNode->resetToInitialState();
  m_Rotation = m_AnimTo;
  ApplyRotation();
  m_Locked = true;
}

// ---------------------------------------------------------------------------
// Field of view

float CStarrySkyCamera::GetFOVForZoom(float zoom) const {
  const float z = std::isfinite(zoom) ? std::clamp(zoom, -1.0f, 1.0f) : 0.0f;
  return z >= 0.0f ? Lerp(m_FOV, m_MinFOV, z) : Lerp(m_FOV, m_MaxFOV, -z);
}

void CStarrySkyCamera::SetZoom(float zoom) {
  if (m_AnimationType == kFlight) StopAnimation();
  if (std::isfinite(zoom)) m_Zoom = zoom;
  ApplyFOV(GetFOVForZoom(m_Zoom));
}

void CStarrySkyCamera::SetZoomScale(float) {}

void CStarrySkyCamera::ApplyFOV(float fov) {
  if (!m_FOVBlendDone) {
    const float elapsed = m_FOVBlendTimer.GetElapsed();
    const float a = std::clamp(elapsed, 0.0f, 1.0f);
    fov = a * fov + (1.0f - a) * m_BlendStartFOV;
    m_FOVBlendDone = elapsed >= 1.0f;
  }
  // While another camera is active the Ogre camera's projection is that
  // camera's.
  if (HoldsOgreCamera()) m_pCamera->setFOVy(Ogre::Radian(UsableFOV(fov)));
}

float CStarrySkyCamera::GetScale() {
  if (!(m_FOV > 0.0f)) return 1.0f;
  return std::sqrt(GetFOVForZoom(m_Zoom) / m_FOV);
}

void CStarrySkyCamera::UpdateProjection() {
  ApplyFOV(GetFOVForZoom(m_Zoom));
  if (!HoldsOgreCamera()) return;
  ClipDistances clip(0.0f, 0.0f);
  UpdateClipDistances(clip);
  m_pCamera->setNearClipDistance(clip.first);
  m_pCamera->setFarClipDistance(clip.second);
}

void CStarrySkyCamera::UpdateClipDistances(ClipDistances& out) { out = {kNearClip, kFarClip}; }

void CStarrySkyCamera::UpdatePosition() {}

// ---------------------------------------------------------------------------
// Frame update

void CStarrySkyCamera::Update() {
  if (m_AnimationType == kFlight || m_AnimationType == kTurnToNorth ||
      m_AnimationType == kStraighten) {
    const int type = m_AnimationType;
    float progress = GetAnimationProgress();
    if (!(progress < 1.0f)) {
      m_AnimationType = 0;
      progress = 1.0f;
      if (type == kStraighten) m_Locked = true;
    }
    const float s = 0.5f - 0.5f * std::cos(std::max(progress, 0.0f) * kPi);
    m_pNode->resetToInitialState();
    if (type == kFlight && m_Locked)
      TurnBy(s * m_FlyYaw * kDegToRad, s * m_FlyPitch * kDegToRad);
    else
      m_Rotation = Ogre::Quaternion::Slerp(s, m_AnimFrom, m_AnimTo, false);
  }
  if (m_Rotation == Ogre::Quaternion::IDENTITY) {
    if (m_StillFrames < INT_MAX) ++m_StillFrames;
  } else {
    m_StillFrames = 0;
  }
  ApplyRotation();
  UpdateInertia();
  // Advances a running field-of-view blend. Not through SetZoom, which would
  // end a flight started during the blend.
  if (!m_FOVBlendDone) ApplyFOV(GetFOVForZoom(m_Zoom));
}

void CStarrySkyCamera::TurnBy(float yaw, float pitch) {
  if (!std::isfinite(yaw) || !std::isfinite(pitch)) return;
  const Ogre::Quaternion orientation = m_pNode->_getDerivedOrientation();
  const Ogre::Vector3 x = orientation.xAxis();
  Ogre::Vector3 yawAxis = orientation.yAxis();
  if (m_Locked) {
    yawAxis = ObserverPosition();
    if (!(yawAxis.normalise() > kMinAxisLength)) return;
    // Elevation of Z above the vertical about X, in degrees: 0 looking
    // straight down, -90 at the horizon, -180 straight up (+180 and a hair
    // above 0 are the same two poles seen from the other side of atan2).
    float e = SignedAngle(x, orientation.zAxis(), yawAxis) * kRadToDeg;
    if (e > 90.0f)
      e -= 360.0f;
    else if (e > 0.0f)
      e = 0.0f;
    // The pitch turns the elevation to e - pitch; it may not leave the
    // range between the two margins, nor pass a pole.
    const float wanted = e - pitch * kRadToDeg;
    const float allowed = std::clamp(wanted, -180.0f + kPoleMargin, -kPoleMargin);
    pitch = (e - allowed) * kDegToRad;
  }
  Ogre::Quaternion yawTurn, pitchTurn;
  if (!AxisTurn(yaw, yawAxis, yawTurn) || !AxisTurn(pitch, x, pitchTurn)) return;
  m_Rotation = yawTurn * pitchTurn;
}

void CStarrySkyCamera::UpdateInertia() {
  if (m_Panning || IsAllZero(m_Inertia)) return;
  // A coast that cannot slow down (its clock stands) or has no speed is no
  // coast.
  const bool noSpeed =
      m_Locked ? m_Inertia[1] == 0.0f && m_Inertia[2] == 0.0f : m_Inertia[0] == 0.0f;
  if (noSpeed || !(m_MotionTimer.m_Speed > 0.0f)) {
    SetAllZero(m_Inertia);
    return;
  }
  const float dt = g_pFrameClock ? g_pFrameClock->Delta * m_MotionTimer.m_Speed : 0.0f;
  if (m_Locked) {
    if (dt < kEpsilon) return;
    float s1 = m_Inertia[1];
    float s2 = m_Inertia[2];
    TurnBy(dt * s1, dt * s2);
    s1 = std::fabs(s1) > kEpsilon ? COrbitalControlledCamera::DampSpeed(s1, kDampThreshold, dt)
                                  : 0.0f;
    s2 = std::fabs(s2) > kEpsilon ? COrbitalControlledCamera::DampSpeed(s2, kDampThreshold, dt)
                                  : 0.0f;
    m_Inertia[1] = s1;
    m_Inertia[2] = s2;
    if (std::fabs(s1) < kEpsilon && std::fabs(s2) < kEpsilon) SetAllZero(m_Inertia);
    return;
  }
  const float w = m_Inertia[0];
  if (!AxisTurn(dt * w, Ogre::Vector3(m_Inertia[1], m_Inertia[2], m_Inertia[3]), m_Rotation)) {
    SetAllZero(m_Inertia);
    return;
  }
  float next = std::fabs(w) > kDampThreshold ? w * std::min(1.0f, std::pow(0.05f, dt))
                                             : w - std::copysign(kDampThreshold * dt, w);
  if (next * w <= 0.0f) next = 0.0f;
  if (next > 0.0f)
    m_Inertia[0] = next;
  else
    SetAllZero(m_Inertia);
}

// ---------------------------------------------------------------------------
// Gestures

std::pair<bool, float> CStarrySkyCamera::PickDirection(float x, float y, Ogre::Sphere& sphere,
                                                       Ogre::Ray& ray) {
  if (!m_pCamera || !std::isfinite(x) || !std::isfinite(y)) return {false, 0.0f};
  sphere = Ogre::Sphere(m_pCamera->getDerivedPosition(), 2.0f * m_pCamera->getNearClipDistance());
  ray = m_pCamera->getCameraToViewportRay(x, y);
  const std::pair<bool, float> hit = Ogre::Math::intersects(ray, sphere, false);
  if (!std::isfinite(hit.second)) return {false, 0.0f};
  return hit;
}

void CStarrySkyCamera::Pan(float dx, float dy) {
  if (m_AnimationType == kFlight) StopAnimation();
  EndPan(false);
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  if (m_Locked) {
    // A horizontal pan turns faster the nearer the view is to the zenith
    // or the nadir, so that the picture moves at about the same speed.
    Ogre::Vector3 up = ObserverPosition();
    if (up.normalise() > kMinAxisLength) {
      const Ogre::Quaternion orientation = m_pNode->_getDerivedOrientation();
      const float e = SignedAngle(orientation.xAxis(), orientation.zAxis(), up);
      dx /= std::max(std::fabs(std::sin(e)), kMinPanDivisor);
    }
  }
  TurnBy(m_PanSpeed * dx, m_PanSpeed * dy);
}

void CStarrySkyCamera::Pan(float x, float y, bool trackInertia) {
  if (m_AnimationType == kFlight) StopAnimation();
  Ogre::Sphere sphere;
  Ogre::Ray ray;
  const std::pair<bool, float> hit = PickDirection(x, y, sphere, ray);
  const Ogre::Vector3 origin = m_pCamera ? m_pCamera->getDerivedPosition() : Ogre::Vector3::ZERO;
  Ogre::Vector3 direction = hit.first ? ray.getPoint(hit.second) - origin : Ogre::Vector3::ZERO;
  if (!hit.first || !(direction.normalise() > kMinAxisLength)) {
    EndPan(trackInertia);
    return;
  }
  if (!m_Panning) {
    m_Panning = true;
    m_PanGrabDirection = direction;
    m_LastPanSampleTime = m_MotionTimer.GetElapsed();
    return;
  }

  float a1 = 0.0f;
  float a2 = 0.0f;
  Ogre::Quaternion turn = Ogre::Quaternion::IDENTITY;
  if (!m_Locked) {
    turn = direction.getRotationTo(m_PanGrabDirection);
    m_PanGrabDirection = turn * direction;
    m_Rotation = turn;
  } else {
    Ogre::Vector3 up = origin;
    // Without a vertical there is no turn to make.
    if (!(up.normalise() > kMinAxisLength)) return;
    a1 = SignedAngleAbout(up, direction, m_PanGrabDirection);
    float c = m_PanGrabDirection.angleBetween(up).valueDegrees();
    if (c > 90.0f) c = 180.0f - c;
    // No turn about the vertical within 2.5 degrees of the zenith or the
    // nadir, a soft start up to 15 degrees.
    if (c <= 15.0f) a1 *= 1.0f - std::cos(std::clamp((c - 2.5f) / 12.5f, 0.0f, 1.0f) * kHalfPi);
    const Ogre::Vector3 turned = Ogre::Quaternion(Ogre::Radian(a1), up) * direction;
    a2 = SignedAngleAbout(m_pNode->_getDerivedOrientation().xAxis(), turned, m_PanGrabDirection);
    TurnBy(a1, a2);
    m_PanGrabDirection = (m_Rotation * direction).normalisedCopy();
  }

  if (trackInertia) {
    const float now = m_MotionTimer.GetElapsed();
    const float dt = now - m_LastPanSampleTime;
    m_LastPanSampleTime = now;
    if (dt > kEpsilon) {
      StoreDragInertia(m_Inertia, m_Locked, a1, a2, turn, dt);
      // A step without motion leaves nothing to coast with.
      const bool still = m_Locked ? a1 == 0.0f && a2 == 0.0f : m_Inertia[0] == 0.0f;
      if (still) SetAllZero(m_Inertia);
    }
  }
}

void CStarrySkyCamera::EndPan(bool keepInertia) {
  m_Panning = false;
  if (!keepInertia) SetAllZero(m_Inertia);
}

void CStarrySkyCamera::StopRotation() {
  SetAllZero(m_Inertia);
  m_Rotation = Ogre::Quaternion::IDENTITY;
}

void CStarrySkyCamera::Rotate(float angle, float x, float y) {
  if (m_AnimationType == kFlight) StopAnimation();
  Ogre::Sphere sphere;
  Ogre::Ray ray;
  const std::pair<bool, float> hit = PickDirection(x, y, sphere, ray);
  if (!hit.first) return;
  Ogre::Quaternion twist = Ogre::Quaternion::IDENTITY;
  if (!m_Locked)
    AxisTurn(1.1f * angle, ray.getPoint(hit.second) - m_pCamera->getDerivedPosition(), twist);
  m_Rotation = m_Rotation * twist;
  Update();
}

// ---------------------------------------------------------------------------
// Animations

void CStarrySkyCamera::LookAtAnimated(const Ogre::Vector3& point, float) {
  if (!IsFinite(point)) return;
  FinishStraightening();
  const Ogre::Quaternion orientation = m_pNode->_getDerivedOrientation();
  const Ogre::Vector3 position = m_pNode->_getDerivedPosition();
  const Ogre::Vector3 view = -orientation.zAxis();
  float base = 0.0f;
  if (!m_Locked) {
    m_AnimFrom = Ogre::Quaternion::IDENTITY;
    m_AnimTo = view.getRotationTo(point - position);
    base = AngleOf(m_AnimTo) * kRadToDeg / 15.0f;
  } else {
    // Measured from the globe's centre: the sky's points are so far away
    // that the observer's own place does not matter.
    Ogre::Vector3 up = position;
    if (!(up.normalise() > kMinAxisLength)) return;
    m_FlyYaw = SignedAngleAbout(up, view, point) * kRadToDeg;
    const Ogre::Quaternion yawTurn(Ogre::Radian(m_FlyYaw * kDegToRad), up);
    const Ogre::Vector3 x2 = yawTurn * orientation.xAxis();
    m_FlyPitch = SignedAngleAbout(x2, yawTurn * view, point) * kRadToDeg;
    base = std::max(std::fabs(m_FlyPitch), std::fabs(m_FlyYaw)) / 15.0f;
  }
  m_pNode->setInitialState();
  StartAnimation(kFlight, std::clamp(base, 1.0f, 2.5f));
}

void CStarrySkyCamera::RotateToNorth(bool animated) {
  StopAnimation();
  StopRotation();
  Ogre::Vector3 up = m_pNode->_getDerivedPosition();
  if (!(up.normalise() > kMinAxisLength)) return;
  // North along the horizon; at a pole there is none and nothing turns.
  Ogre::Vector3 north = up.crossProduct(kNorth).crossProduct(up);
  if (!(north.normalise() > kMinAxisLength)) return;
  const Ogre::Vector3 z = -north;
  const Ogre::Vector3 x = up.crossProduct(z).normalisedCopy();
  Ogre::Quaternion target;
  target.FromAxes(x, up, z);
  m_AnimFrom = Ogre::Quaternion::IDENTITY;
  m_AnimTo = target * m_pNode->_getDerivedOrientation().Inverse();
  Ogre::Quaternion tilt = Ogre::Quaternion::IDENTITY;
  AxisTurn(m_StartAngle * kDegToRad, m_AnimTo * ViewRight(), tilt);
  m_AnimTo = tilt * m_AnimTo;
  m_AnimTo.normalise();
  if (!animated) {
    m_Rotation = m_AnimTo;
    return;
  }
  m_AnimTo = ShortWay(m_AnimTo);
  const float angle = AngleOf(m_AnimTo);
  m_pNode->setInitialState();
  if (angle > kMinAnimatedTurn)
    StartAnimation(kTurnToNorth, std::clamp(angle * kRadToDeg / 90.0f, 0.3f, 2.0f));
}

void CStarrySkyCamera::SetLocked(bool locked, bool animated) {
  SetAllZero(m_Inertia);
  m_Locked = false;
  if (!locked) {
    // The view stays where it is; a straightening must not lock it later.
    if (m_AnimationType == kStraighten) m_AnimationType = 0;
    return;
  }
  // The lock takes the view over from any running animation, whose end
  // points are replaced here.
  StopAnimation();
  m_pNode->setInitialState();
  m_AnimFrom = Ogre::Quaternion::IDENTITY;
  m_AnimTo = LevellingTurn();
  const float angle = AngleOf(m_AnimTo);
  if (!animated) {
    m_Rotation = m_AnimTo;
    Update();
    m_Locked = true;
    return;
  }
  if (angle > kMinAnimatedTurn)
    StartAnimation(kStraighten, std::clamp(angle * kRadToDeg / 90.0f, 0.3f, 2.0f));
  else
    m_Locked = true;
}

// ---------------------------------------------------------------------------
// Activation

void CStarrySkyCamera::EnterFrom(Ogre::Camera* camera, const Ogre::Vector3& position,
                                 const Ogre::Quaternion& orientation, bool fromSkyFamily) {
  if (fromSkyFamily && camera) {
    m_BlendStartFOV = camera->getFOVy().valueRadians();
    m_FOVBlendTimer.Restart(0.0f);
    m_FOVBlendDone = false;
  }
  if (IsFinite(position) && position != Ogre::Vector3::ZERO)
    SetNodePosition(position.normalisedCopy() * (m_EarthRadius + m_ObserverHeight));

  if (fromSkyFamily) {
    SetNodeOrientation(orientation);
  } else if (IsFinite(orientation)) {
    // Upright where the old camera looked, facing along the horizon the
    // way the old camera's screen-up pointed.
    Ogre::Vector3 up = m_pNode->getPosition();
    if (up.normalise() > kMinAxisLength) {
      Ogre::Vector3 z = orientation.xAxis().crossProduct(up);
      if (!(z.normalise() > kMinAxisLength)) {
        // The old camera's right pointed straight up: keep its heading.
        z = orientation.zAxis() - up * orientation.zAxis().dotProduct(up);
        if (!(z.normalise() > kMinAxisLength)) z = up.perpendicular();
      }
      const Ogre::Vector3 x = up.crossProduct(z).normalisedCopy();
      Ogre::Quaternion levelled;
      levelled.FromAxes(x, up, z);
      SetNodeOrientation(levelled);
    }
  }

  Attach(camera);
  if (m_Locked != (m_AnimationType == kStraighten)) {
    m_Rotation = LevellingTurn();
    Update();
  }
  Update();
}

void CStarrySkyCamera::StopAnimation() {
  FinishStraightening();
  m_AnimationType = 0;
}

// ---------------------------------------------------------------------------
// Queries

bool CStarrySkyCamera::IsAnimating() {
  return m_Panning || !IsAllZero(m_Inertia) || m_AnimationType != 0;
}

bool CStarrySkyCamera::IsBusy() { return false; }

bool CStarrySkyCamera::IsMoving() {
  return m_StillFrames < m_StillFramesThreshold || m_AnimationType != 0;
}
