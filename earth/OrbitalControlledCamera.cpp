#include "earth/OrbitalControlledCamera.h"

#include <OgreCamera.h>
#include <OgreSceneNode.h>
#include <OgreVector.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Engine/Astro/AstroClock.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/Log.h"
#include "app/FrameClock.h"
#include "earth/CameraMath.h"
#include "earth/Compass.h"
#include "shared/Format.h"

namespace {

using namespace camera_math;

constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
constexpr float kPi = 3.14159265358979323846f;
constexpr float kHalfPi = kPi * 0.5f;
constexpr float kDegToRad = kPi / 180.0f;
const Ogre::Vector3 kNorth = Ogre::Vector3::UNIT_Z;

// The smallest divisor of the zoom distance: the camera stays within a
// thousand orbit radii however the scale values are tuned.
constexpr float kMinDistanceDivisor = 1e-3f;
// The field of view the engine can project with: strictly between 0 and pi.
constexpr float kMinFOV = 1e-3f;
constexpr float kMaxFOV = kPi - 1e-3f;
// The smallest turn of a flight, so that every flight moves.
constexpr float kMinFlightAngle = 0.01f * kDegToRad;
// Flights turn 15 degrees per second, turns to north 90.
constexpr float kFlightDegreesPerSecond = 15.0f;
constexpr float kTurnDegreesPerSecond = 90.0f;

// v without its component along the unit vector axis, normalised; false
// (and v untouched) when nothing usable is left.
bool PerpendicularUnit(const Ogre::Vector3& axis, Ogre::Vector3& v) {
  Ogre::Vector3 p = v - axis * v.dotProduct(axis);
  const float length = p.length();
  if (!(length > 1e-6f) || !std::isfinite(length)) return false;
  v = p / length;
  return true;
}

}  // namespace

COrbitalControlledCamera::COrbitalControlledCamera(Ogre::Camera* camera, TuningControl* tuning)
    : CEarthAnimableCamera(camera, tuning) {}

void COrbitalControlledCamera::Init(const std::string& name, Ogre::SceneNode* parent,
                                    const std::string& suffix) {
  m_pParentNode = parent;
  m_Orbit = m_OrbitStart = Ogre::Quaternion::IDENTITY;
  m_MinScalePitch = 0.0f;
  m_TuningPrefix = "Camera." + name + ".";
  const std::string& prefix = m_TuningPrefix;
  TuningControl* tuning = GetTuningControl();
  if (!suffix.empty() && tuning) {
    for (const char* key : {"Pitch", "Scale.Max"}) {
      if (!tuning->HasParameter(prefix + key + suffix))
        GetParameter(prefix + key + suffix, GetParameter(prefix + key, 0.0f));
    }
  }

  AddParameterLink(prefix + "FOV", [this](float v) {
    m_FOV = v;
    m_ScaledFOV = m_CurrentFOV = v * m_ZoomScale;
  });
  AddParameterLink(prefix + "Pitch" + suffix, [this](float v) {
    m_Pitch = v * kDegToRad;
    if (HoldsOgreCamera()) SetZoom(m_Zoom);
  });
  AddParameterLink(prefix + "MinScalePitch", [this](float v) {
    m_MinScalePitch = v * kDegToRad;
    SetZoom(m_Zoom);
  });
  GetParameter(prefix + "MaxScalePitch", GetParameter(prefix + "Pitch" + suffix, 0.0f));
  AddParameterLink(prefix + "MaxScalePitch", [this](float v) {
    m_MaxScalePitch = v * kDegToRad;
    SetZoom(m_Zoom);
  });
  AddParameterLink(prefix + "OrbitRadius", [this](float v) { m_OrbitRadius = m_Distance = v; });
  AddParameterLink(prefix + "ObjectRadius", [this](float v) { m_ObjectRadius = v; });
  AddParameterLink(prefix + "Scale.Min" + suffix, [this](float v) { m_ScaleMin = v; });
  AddParameterLink(prefix + "Scale.Mid", [this](float v) { m_ScaleMid = v; });
  AddParameterLink(prefix + "Scale.Max" + suffix, [this](float v) { m_ScaleMax = v; });
  SetZoom(0.0f);
}

// ---------------------------------------------------------------------------
// Guards

void COrbitalControlledCamera::ReportGuard(Guard guard, const char* signature,
                                           const std::string& what) {
  if (m_ReportedGuards & guard) return;
  m_ReportedGuards |= guard;
  LogLine(FormatString("%s: %s; check the tuning values under \"%s\".", signature, what.c_str(),
                       m_TuningPrefix.c_str()));
}

float COrbitalControlledCamera::UsableFOV(float fov) {
  if (std::isfinite(fov) && fov >= kMinFOV && fov <= kMaxFOV) return fov;
  const float usable = std::isfinite(fov) ? std::clamp(fov, kMinFOV, kMaxFOV) : kMinFOV;
  ReportGuard(GUARD_FOV_RANGE, __PRETTY_FUNCTION__,
              FormatString("field of view %g is out of range, using %g", fov, usable));
  return usable;
}

void COrbitalControlledCamera::ApplyFOV(float fov) {
  m_CurrentFOV = UsableFOV(fov);
  if (m_pCamera) m_pCamera->setFOVy(Ogre::Radian(m_CurrentFOV));
}

void COrbitalControlledCamera::ApplyClipDistances() {
  if (!m_pCamera) return;
  ClipDistances clip(0.0f, 0.0f);
  UpdateClipDistances(clip);
  m_pCamera->setNearClipDistance(clip.first);
  m_pCamera->setFarClipDistance(clip.second);
}

Ogre::Vector3 COrbitalControlledCamera::GlobeCentre() const {
  return m_pParentNode ? m_pParentNode->_getDerivedPosition() : Ogre::Vector3::ZERO;
}

// ---------------------------------------------------------------------------
// Zoom model

float COrbitalControlledCamera::GetPitchForZoom(float zoom) const {
  if (std::fabs(m_ScaleMid - m_ScaleMin) < kEpsilon) return m_Pitch;
  float t = zoom + 1.0f;
  if (std::fabs(m_ScaleMid - m_ScaleMax) < kEpsilon) t *= 0.5f;
  if (t <= 1.0f) return Lerp(m_MinScalePitch, m_Pitch, std::clamp(t, 0.0f, 1.0f));
  return Lerp(m_Pitch, m_MaxScalePitch, std::clamp(t - 1.0f, 0.0f, 1.0f));
}

float COrbitalControlledCamera::GetDistanceForZoom(float zoom) {
  const bool flatBelow = std::fabs(m_ScaleMid - m_ScaleMin) < kEpsilon;
  const bool flatAbove = std::fabs(m_ScaleMid - m_ScaleMax) < kEpsilon;
  float distance = m_OrbitRadius;
  if (!flatBelow && (flatAbove || zoom < 0.0f)) {
    const float u = flatAbove ? zoom * 0.5f - 0.5f : zoom;
    float divisor = 1.0f + std::sin((m_ScaleMid - m_ScaleMin) * u * kHalfPi);
    if (!(divisor >= kMinDistanceDivisor)) {
      ReportGuard(GUARD_DISTANCE, __PRETTY_FUNCTION__,
                  FormatString("the zoom distance's divisor is %g at zoom %g, using %g", divisor,
                               zoom, kMinDistanceDivisor));
      divisor = kMinDistanceDivisor;
    }
    distance = m_OrbitRadius / divisor;
  }
  if (!(distance >= 0.0f)) {
    ReportGuard(GUARD_NEGATIVE_DISTANCE, __PRETTY_FUNCTION__,
                FormatString("the camera distance %g is negative, using 0", distance));
    distance = 0.0f;
  }
  return distance;
}

float COrbitalControlledCamera::GetFOVForZoom(float zoom) {
  const bool flatBelow = std::fabs(m_ScaleMid - m_ScaleMin) < kEpsilon;
  const bool flatAbove = std::fabs(m_ScaleMid - m_ScaleMax) < kEpsilon;
  float divisor = m_ScaleMid;
  if (!flatAbove && (flatBelow || zoom > 0.0f)) {
    const float t = flatBelow ? zoom * 0.5f + 0.5f : zoom;
    divisor = Lerp(m_ScaleMid, m_ScaleMax, t);
  }
  if (!(std::fabs(divisor) >= kEpsilon)) {
    ReportGuard(GUARD_FOV_DIVISOR, __PRETTY_FUNCTION__,
                FormatString("the field of view's scale is %g at zoom %g, using 1", divisor, zoom));
    divisor = 1.0f;
  }
  return m_ScaledFOV / divisor;
}

float COrbitalControlledCamera::GetScaleForZoom(float zoom) {
  const float divisor =
      zoom >= 0.0f ? Lerp(m_ScaleMid, m_ScaleMax, zoom) : Lerp(m_ScaleMid, m_ScaleMin, -zoom);
  if (!(std::fabs(divisor) >= kEpsilon)) {
    ReportGuard(GUARD_SCALE, __PRETTY_FUNCTION__,
                FormatString("the zoom scale's divisor is %g at zoom %g, using scale 1", divisor,
                             zoom));
    return 1.0f;
  }
  return m_ScaleMid / divisor;
}

float COrbitalControlledCamera::GetScale() { return GetScaleForZoom(m_Zoom); }

void COrbitalControlledCamera::SetZoom(float zoom) {
  m_Zoom = zoom;
  const float pitch = GetPitchForZoom(zoom);
  if (m_pCamera) {
    // The orbit turns with the tilt, so the camera swings about the point
    // it looks at instead of turning on the spot.
    ApplyOrbit();
    const float change = (pitch - kHalfPi) - m_CurrentPitch;
    m_CurrentPitch = pitch - kHalfPi;
    m_Rotation.FromAngleAxis(Ogre::Radian(change), m_pNode->getOrientation().xAxis());
    ApplyOrbit();
  } else {
    m_CurrentPitch = pitch - kHalfPi;
  }
  if (m_FixedMode) {
    // Back inside the latitude limits of the new tilt.
    RotateOrbit(0.0f, 0.0f, true);
    ApplyOrbit();
  }
  ApplyFOV(GetFOVForZoom(zoom));
  m_Distance = GetDistanceForZoom(zoom);
  if (HoldsOgreCamera()) ApplyClipDistances();
  m_pNode->setPosition(GlobeCentre() + m_Orbit.yAxis() * m_Distance);
}

void COrbitalControlledCamera::SetZoomScale(float factor) {
  m_ZoomScale = factor;
  m_ScaledFOV = factor * m_FOV;
}

// ---------------------------------------------------------------------------
// Orbit

void COrbitalControlledCamera::ApplyOrbit() {
  Ogre::Vector3 x, y, z;
  m_Orbit.ToAxes(x, y, z);
  y = (m_Rotation * y).normalisedCopy();
  z = (m_Rotation * z).normalisedCopy();
  // X = Y x Z; Z is made square to both again, so that rounding does not
  // pile up frame after frame.
  x = y.crossProduct(z).normalisedCopy();
  z = x.crossProduct(y);
  if (m_Rotation == Ogre::Quaternion::IDENTITY)
    ++m_StillFrames;
  else
    m_StillFrames = 0;
  m_Rotation = Ogre::Quaternion::IDENTITY;

  const Ogre::Vector3 position = GlobeCentre() + y * m_Distance;
  m_Orbit.FromAxes(x, y, z);
  m_FrameMotion = m_pNode->getPosition().getRotationTo(position);
  m_pNode->setPosition(position);
  m_pNode->setOrientation(m_Orbit);
  m_pNode->pitch(Ogre::Radian(m_CurrentPitch));
}

void COrbitalControlledCamera::UpdatePosition() {
  m_pNode->setPosition(GlobeCentre() + m_Orbit.yAxis() * m_Distance);
}

void COrbitalControlledCamera::RotateOrbit(const float& angleAboutUp,
                                           const float& angleAboutRight, bool clamp) {
  if (!m_pCamera) return;
  Ogre::Vector3 x, y, z;
  m_Orbit.ToAxes(x, y, z);
  const Ogre::Vector3 axis1 = m_FixedMode ? kNorth : -z;
  float a2 = angleAboutRight;
  if (m_FixedMode && clamp) ClampLatitudeStep(angleAboutRight, &a2);
  m_Rotation = Ogre::Quaternion(Ogre::Radian(angleAboutUp), axis1) *
               Ogre::Quaternion(Ogre::Radian(a2), x);
}

bool COrbitalControlledCamera::ClampLatitudeStep(const float& step, float* allowedStep) {
  Ogre::Vector3 x, y, z;
  m_Orbit.ToAxes(x, y, z);
  // The tilt relative to the base tilt; a base tilt too small to divide by
  // counts as none.
  const float t = m_Pitch >= kEpsilon ? (m_CurrentPitch + kHalfPi) / m_Pitch : 0.0f;
  const float northLimit = Lerp(m_FixedLimitNorth0, m_FixedLimitNorth1, t) * kDegToRad;
  const float southLimit = Lerp(m_FixedLimitSouth0, m_FixedLimitSouth1, t) * kDegToRad;
  // Colatitude about X: 0 over the north pole, pi/2 at the equator.
  float phi = -std::atan2(y.crossProduct(kNorth).dotProduct(x), y.dotProduct(kNorth));
  bool clamped = false;
  float allowed = step;
  if (std::fabs(phi) < kHalfPi) {
    if (phi + step < northLimit) {
      clamped = true;
      allowed = northLimit - phi;
    }
  } else if (std::fabs(phi) > kHalfPi) {
    if (phi < 0.0f) phi += 2.0f * kPi;
    if (phi + step > southLimit) {
      clamped = true;
      allowed = southLimit - phi;
    }
  }
  if (allowedStep) *allowedStep = allowed;
  return clamped;
}

void COrbitalControlledCamera::SetRotation(const Ogre::Quaternion& rotation) {
  m_Rotation = rotation;
}

// ---------------------------------------------------------------------------
// Frame update

void COrbitalControlledCamera::Update() {
  if (!m_pCamera) return;
  if (m_AnimationType == 0 && m_FixedModeRequest) {
    m_FixedModeRequest = false;
    m_FixedMode = !m_FixedMode;
    if (m_pCompass) m_pCompass->SetEnabled(!m_FixedMode);
  }
  if (m_AnimationType == 1 || m_AnimationType == 2) StepAnimation();
  ApplyOrbit();
  UpdateInertia();
}

void COrbitalControlledCamera::StepAnimation() {
  const int type = m_AnimationType;
  float progress = std::max(GetAnimationProgress(), 0.0f);
  if (!(progress < 1.0f)) {
    m_AnimationType = 0;
    progress = 1.0f;
  }
  // Cosine ease. Every frame starts again from the frame at the start, so
  // the motion follows the eased fraction exactly and ends on the target.
  const float s = 0.5f - 0.5f * std::cos(progress * kPi);
  if (!m_FixedMode) {
    m_Orbit = m_OrbitStart;
    m_Rotation = Ogre::Quaternion::Slerp(s, m_AnimFrom, m_AnimTo, false);
    if (s != 0.0f && m_Rotation == Ogre::Quaternion::IDENTITY) m_AnimationType = 0;
  } else if (type == 1) {
    m_Orbit = m_OrbitStart;
    RotateOrbit(s * m_FlyLongitudeAngle, s * m_FlyLatitudeAngle, false);
  }
  // A turn to north in the fixed mode: the frame is north-up already.
}

void COrbitalControlledCamera::UpdateInertia() {
  if (m_Panning || IsAllZero(m_Inertia)) return;
  const float dt = g_pFrameClock ? g_pFrameClock->Delta * m_MotionTimer.m_Speed : 0.0f;
  if (m_FixedMode) {
    if (dt < kEpsilon) return;
    float s1 = m_Inertia[1];
    float s2 = m_Inertia[2];
    RotateOrbit(dt * s1, dt * s2, true);
    s1 = std::fabs(s1) > kEpsilon ? DampSpeed(s1, 0.1f, dt) : 0.0f;
    s2 = std::fabs(s2) > kEpsilon ? DampSpeed(s2, 0.1f, dt) : 0.0f;
    m_Inertia[1] = s1;
    m_Inertia[2] = s2;
    if (std::fabs(s1) < kEpsilon && std::fabs(s2) < kEpsilon) SetAllZero(m_Inertia);
    return;
  }
  const float w = m_Inertia[0];
  m_Rotation.FromAngleAxis(Ogre::Radian(dt * w),
                           Ogre::Vector3(m_Inertia[1], m_Inertia[2], m_Inertia[3]));
  float next = std::fabs(w) > 0.1f ? w * std::min(1.0f, std::pow(0.05f, dt))
                                   : w - std::copysign(0.1f * dt, w);
  if (next * w <= 0.0f) next = 0.0f;
  if (next > 0.0f)
    m_Inertia[0] = next;
  else
    SetAllZero(m_Inertia);
}

float COrbitalControlledCamera::DampSpeed(float speed, float threshold, float dt) {
  const float damped = std::fabs(speed) > threshold
                           ? speed * std::min(1.0f, std::pow(0.05f, dt))
                           : speed - std::copysign(threshold * dt, speed);
  return damped * speed > 0.0f ? damped : 0.0f;
}

// ---------------------------------------------------------------------------
// Gestures

void COrbitalControlledCamera::Pan(float dx, float dy) {
  if (m_AnimationType != 0 || !m_pCamera) return;
  EndPan(false);
  if (m_FixedMode) {
    // Slower turns about the axis near the poles, where a degree of
    // longitude is short.
    Ogre::Sphere sphere;
    Ogre::Ray ray;
    const std::pair<bool, float> hit = PickGlobe(0.5f, 0.5f, sphere, ray);
    if (hit.first) {
      const float c = ray.getPoint(hit.second).angleBetween(kNorth).valueRadians();
      dx /= std::max(std::fabs(std::sin(c)), 0.2f);
    }
  }
  RotateOrbit(m_PanSpeed * dx, m_PanSpeed * dy, true);
  if (std::fabs(dx) > kEpsilon || std::fabs(dy) > kEpsilon) m_StillFrames = 0;
}

void COrbitalControlledCamera::Pan(float x, float y, bool trackInertia) {
  if (!m_pCamera || m_AnimationType != 0) return;
  Ogre::Sphere sphere;
  Ogre::Ray ray;
  const std::pair<bool, float> hit = PickGlobe(x, y, sphere, ray);
  if (!hit.first) {
    EndPan(trackInertia);
    return;
  }
  const Ogre::Vector3 point = ray.getPoint(hit.second);
  if (!m_Panning) {
    m_Panning = true;
    m_PanGrabPoint = point;
    m_LastPanSampleTime = m_MotionTimer.GetElapsed();
    return;
  }

  float a1 = 0.0f;
  float a2 = 0.0f;
  Ogre::Quaternion turn = Ogre::Quaternion::IDENTITY;
  if (!m_FixedMode) {
    const float offCentre = AngleOf(m_Orbit.yAxis().getRotationTo(point));
    turn = point.getRotationTo(m_PanGrabPoint);
    Ogre::Vector3 axis;
    const float angle = AngleOf(turn, &axis);
    // Near the rim the globe follows the cursor at most 0.07 per step.
    if (offCentre > 0.5f && angle > 0.07f) turn.FromAngleAxis(Ogre::Radian(0.07f), axis);
    m_PanGrabPoint = turn * point;
    SetRotation(turn);
  } else {
    a1 = SignedAngleAbout(kNorth, point, m_PanGrabPoint);
    float c = m_PanGrabPoint.angleBetween(kNorth).valueDegrees();
    if (c > 90.0f) c = 180.0f - c;
    // No turn about the axis within 2.5 degrees of a pole, a soft start
    // up to 10 degrees.
    if (c <= 10.0f)
      a1 *= 1.0f - std::cos(std::clamp((c - 2.5f) / 7.5f, 0.0f, 1.0f) * kHalfPi);
    const Ogre::Vector3 turned = Ogre::Quaternion(Ogre::Radian(a1), kNorth) * point;
    a2 = SignedAngleAbout(m_Orbit.xAxis(), turned, m_PanGrabPoint);
    RotateOrbit(a1, a2, true);
    m_PanGrabPoint = m_Rotation * point;
  }

  if (trackInertia) {
    const float now = m_MotionTimer.GetElapsed();
    const float dt = now - m_LastPanSampleTime;
    m_LastPanSampleTime = now;
    if (dt > kEpsilon) {
      StoreDragInertia(m_Inertia, m_FixedMode, a1, a2, turn, dt);
    }
  }
}

void COrbitalControlledCamera::EndPan(bool keepInertia) {
  m_Panning = false;
  if (!keepInertia) SetAllZero(m_Inertia);
}

void COrbitalControlledCamera::Rotate(float angle, float x, float y) {
  if (m_AnimationType != 0 || !m_pCamera) return;
  Ogre::Sphere sphere;
  Ogre::Ray ray;
  const std::pair<bool, float> hit = PickGlobe(x, y, sphere, ray);
  if (!hit.first) return;
  const Ogre::Vector3 point = ray.getPoint(hit.second);
  Ogre::Quaternion turn = Ogre::Quaternion::IDENTITY;
  if (!m_FixedMode) {
    turn.FromAngleAxis(Ogre::Radian(angle), point.normalisedCopy());
  } else {
    // In the fixed mode a twist turns the view only near a pole, about the
    // polar axis.
    float c = point.angleBetween(kNorth).valueDegrees();
    Ogre::Vector3 axis = kNorth;
    if (c > 90.0f) {
      c = 180.0f - c;
      axis = -kNorth;
    }
    if (c < 25.0f) turn.FromAngleAxis(Ogre::Radian(angle * (25.0f - c) / 25.0f), axis);
  }
  Ogre::Vector3 ax, ay, az;
  m_Orbit.ToAxes(ax, ay, az);
  m_Orbit.FromAxes((turn * ax).normalisedCopy(), (turn * ay).normalisedCopy(),
                   (turn * az).normalisedCopy());
  Update();
  if (std::fabs(angle) > kEpsilon) m_StillFrames = 0;
}

// ---------------------------------------------------------------------------
// Look-at, flights and the turn to north

bool COrbitalControlledCamera::HitSphere(float x, float y, float radius, Ogre::Vector3& hit) {
  if (!m_pCamera || !(radius > 0.0f) || !std::isfinite(radius)) return false;
  const Ogre::Ray ray = m_pCamera->getCameraToViewportRay(x, y);
  const std::pair<bool, float> found = IntersectSphereAhead(ray, Ogre::Sphere(GlobeCentre(), radius));
  if (!found.first) return false;
  const Ogre::Vector3 point = ray.getPoint(found.second);
  if (!IsFinite(point)) return false;
  hit = point;
  return true;
}

COrbitalControlledCamera::Stance COrbitalControlledCamera::StandAtZoom(float zoom) {
  const Stance saved{m_Distance, m_CurrentPitch, m_pCamera->getNearClipDistance(),
                     m_pCamera->getFarClipDistance()};
  m_Distance = GetDistanceForZoom(zoom);
  m_CurrentPitch = GetPitchForZoom(zoom) - kHalfPi;
  Update();
  ApplyClipDistances();
  return saved;
}

void COrbitalControlledCamera::RestoreStance(const Stance& stance) {
  m_Distance = stance.distance;
  m_CurrentPitch = stance.pitch;
  Update();
  m_pCamera->setNearClipDistance(stance.nearClip);
  m_pCamera->setFarClipDistance(stance.farClip);
}

void COrbitalControlledCamera::LookAt(const Ogre::Vector3& point) {
  if (!m_pCamera || !IsFinite(point)) return;
  // The newer request wins over a running animation; the turn into or out
  // of the fixed mode cannot be cancelled, and then the look-at waits for
  // nothing and is dropped.
  if (m_AnimationType != 0) {
    StopAnimation();
    if (m_AnimationType != 0) return;
  }
  if (m_FixedMode) {
    FlyTo(point, m_Zoom, true);
    return;
  }
  Update();
  Ogre::Vector3 hit;
  if (!HitSphere(0.5f, 0.5f, m_ObjectRadius, hit)) return;
  const Ogre::Vector3 centre = GlobeCentre();
  const Ogre::Quaternion turn = (hit - centre).getRotationTo(point - centre);
  EndPan(false);
  StopRotation();
  m_Rotation = turn;
  Update();
}

void COrbitalControlledCamera::LookAt(float latitude, float longitude) {
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return;
  Ogre::Vector3 point;
  LatLongToSpherePoint(point, latitude, m_ObjectRadius, longitude);
  LookAt(point);
}

void COrbitalControlledCamera::LookAtAnimated(const Ogre::Vector3& point, float zoom) {
  if (m_AnimationType != 0 || !m_pCamera) return;
  if (!IsFinite(point) || !std::isfinite(zoom)) return;
  if (m_FixedMode) {
    FlyTo(point, zoom, false);
    return;
  }
  Update();
  // A coast or a drag would move the start away from under the flight.
  EndPan(false);
  StopRotation();
  m_OrbitStart = m_Orbit;

  // The turn that brings the view centre, as seen at the target zoom, onto
  // the point.
  const Stance stance = StandAtZoom(zoom);
  const Ogre::Vector3 centre = GlobeCentre();
  Ogre::Quaternion turn = Ogre::Quaternion::IDENTITY;
  Ogre::Vector3 hit;
  if (HitSphere(0.5f, 0.5f, (point - centre).length(), hit))
    turn = (hit - centre).getRotationTo(point - centre);
  RestoreStance(stance);

  m_AnimFrom = Ogre::Quaternion::IDENTITY;
  m_AnimTo = turn;
  Ogre::Vector3 axis;
  const float angle = std::fabs(AngleOf(turn, &axis));
  if (angle < kMinFlightAngle) {
    if (!IsFinite(axis) || std::fabs(axis.squaredLength() - 1.0f) > 1e-3f) axis = m_Orbit.yAxis();
    m_AnimTo = Ogre::Quaternion(Ogre::Radian(kMinFlightAngle), axis);
  }
  StartAnimation(1, std::clamp(angle / kDegToRad / kFlightDegreesPerSecond, 1.0f, 2.5f));
}

void COrbitalControlledCamera::FlyTo(const Ogre::Vector3& point, float zoom, bool immediate) {
  if (!m_pCamera || !IsFinite(point) || !std::isfinite(zoom)) return;
  if (m_AnimationType != 0) {
    // A timed flight waits for nothing; at once, the newer request wins
    // unless the running animation cannot be cancelled.
    if (!immediate) return;
    StopAnimation();
    if (m_AnimationType != 0) return;
  }
  Update();
  EndPan(false);
  StopRotation();

  const Stance stance = StandAtZoom(zoom);
  const Ogre::Vector3 centre = GlobeCentre();
  const Ogre::Vector3 target = point - centre;
  Ogre::Vector3 hit;
  const bool found = HitSphere(0.5f, 0.5f, target.length(), hit);
  float longitude = 0.0f;
  float latitude = 0.0f;
  if (found) {
    const Ogre::Vector3 view = hit - centre;
    const Ogre::Vector3 right = m_pCamera->getDerivedRight();
    // The turn along the meridian happens after the turn about N has
    // carried the camera's right direction along, so it is measured about
    // the turned right direction.
    auto latitudeStep = [&](float angleAboutNorth) {
      const Ogre::Quaternion turn(Ogre::Radian(angleAboutNorth), kNorth);
      return SignedAngleAbout(turn * right, turn * view, target);
    };
    longitude = SignedAngleAbout(kNorth, view, target);
    latitude = latitudeStep(longitude);
    if (std::fabs(longitude) < kMinFlightAngle && std::fabs(latitude) < kMinFlightAngle)
      longitude += kMinFlightAngle;
    if (ClampLatitudeStep(latitude, nullptr)) {
      // Over the pole the other way round.
      longitude += longitude >= 0.0f ? -kPi : kPi;
      latitude = latitudeStep(longitude);
    }
  }
  RestoreStance(stance);
  // Without a view centre on the sphere through the point there is no
  // flight.
  if (!found) return;

  m_OrbitStart = m_Orbit;
  m_FlyLongitudeAngle = longitude;
  m_FlyLatitudeAngle = latitude;
  m_AnimFrom = m_AnimTo = Ogre::Quaternion::IDENTITY;
  if (!immediate) {
    const float largest = std::max(std::fabs(latitude), std::fabs(longitude));
    StartAnimation(1, std::clamp(largest / kDegToRad / kFlightDegreesPerSecond, 1.0f, 2.5f));
  } else {
    RotateOrbit(longitude, latitude, false);
    Update();
  }
}

void COrbitalControlledCamera::RotateToNorth(bool animated) {
  if (m_AnimationType != 0 || !m_pCompass || !m_pCamera) return;
  const Ogre::Vector3 centre = GlobeCentre();
  Ogre::Vector3 hit;
  if (!HitSphere(0.5f, 0.5f, m_ObjectRadius, hit)) {
    LogLine(FormatString("%s: Can not find intersection.", __PRETTY_FUNCTION__));
    return;
  }
  // A coast would turn the view away again once north is up.
  StopRotation();
  const Ogre::Vector3 viewCentre = (hit - centre).normalisedCopy();

  // The globe point under the drawn compass, where north is read.
  const Ogre::Vector2 probe = m_pCompass->GetProbePoint(m_pCamera->getViewport());
  Ogre::Vector3 probePoint;
  if (HitSphere(probe.x, probe.y, m_ObjectRadius, probePoint))
    probePoint = (probePoint - centre).normalisedCopy();
  else
    probePoint = -m_pCamera->getDerivedUp();

  // Pivot about the view centre (1) or about the probe point (0).
  float t = (viewCentre - probePoint).length() < (kNorth - probePoint).length() ? 1.0f : 0.0f;
  const bool northVisible = m_pCamera->isVisible(centre + kNorth * m_ObjectRadius);
  const bool southVisible = m_pCamera->isVisible(centre - kNorth * m_ObjectRadius);
  if (kNorth.angleBetween(probePoint).valueRadians() > kHalfPi &&
      (viewCentre - probePoint).length() > 0.1f && southVisible)
    t = 0.0f;
  if (!animated || !(northVisible || southVisible)) t = 1.0f;

  Ogre::Vector3 pivot = t * viewCentre + (1.0f - t) * probePoint;
  Ogre::Vector3 up = (1.0f - t) * (viewCentre - pivot) - t * m_Orbit.zAxis();
  Ogre::Vector3 north = kNorth - pivot;
  float angle = 0.0f;
  Ogre::Quaternion turn = Ogre::Quaternion::IDENTITY;
  // At a pole (or with the probe on the view centre) north or up has no
  // direction: no turn then.
  if (pivot.normalise() > 0.0f && PerpendicularUnit(pivot, up) && PerpendicularUnit(pivot, north)) {
    angle = std::atan2(up.crossProduct(north).dotProduct(pivot), up.dotProduct(north));
    turn = Ogre::Quaternion(Ogre::Radian(angle), pivot);
  }

  m_OrbitStart = m_Orbit;
  m_AnimFrom = Ogre::Quaternion::IDENTITY;
  m_AnimTo = turn;
  if (m_FixedModeRequest && !m_FixedMode) {
    // Entering the fixed mode: also out of the zone next to the north pole.
    const Ogre::Vector3 x = m_AnimTo * m_Orbit.xAxis();
    const Ogre::Vector3 y = m_AnimTo * m_Orbit.yAxis();
    const float phi = -std::atan2(y.crossProduct(kNorth).dotProduct(x), y.dotProduct(kNorth));
    const float tilt = m_Pitch >= kEpsilon ? (m_CurrentPitch + kHalfPi) / m_Pitch : 0.0f;
    const float northLimit = Lerp(m_FixedLimitNorth0, m_FixedLimitNorth1, tilt) * kDegToRad;
    if (std::fabs(phi) < kHalfPi && phi < northLimit)
      m_AnimTo = Ogre::Quaternion(Ogre::Radian(northLimit - phi), x) * m_AnimTo;
  }
  if (m_AnimTo == Ogre::Quaternion::IDENTITY) return;

  if (!animated) {
    Update();
    m_Rotation = m_AnimTo;
  } else {
    const float degrees = std::fabs(angle) / kDegToRad;
    StartAnimation(2, std::clamp(degrees / kTurnDegreesPerSecond, 0.3f, 2.0f));
  }
}

void COrbitalControlledCamera::StopRotation() {
  SetAllZero(m_Inertia);
  m_Rotation = Ogre::Quaternion::IDENTITY;
}

void COrbitalControlledCamera::StopAnimation() {
  if (!m_FixedModeRequest) m_AnimationType = 0;
}

void COrbitalControlledCamera::SetFixedMode(bool fixed, bool animated) {
  m_FixedModeRequest = fixed != m_FixedMode;
  SetAllZero(m_Inertia);
  // The mode flips when the turn to north has ended (Update); the compass
  // shows exactly while the camera is not in the fixed mode.
  if (fixed && m_FixedModeRequest)
    RotateToNorth(animated);
  else if (m_pCompass)
    m_pCompass->SetEnabled(!fixed);
}

// ---------------------------------------------------------------------------
// Queries

bool COrbitalControlledCamera::IsMoving() {
  return m_StillFrames < m_StillFramesThreshold || m_AnimationType != 0;
}

bool COrbitalControlledCamera::IsAnimating() {
  return m_Panning || !IsAllZero(m_Inertia) || m_AnimationType != 0 || m_FixedModeRequest;
}

bool COrbitalControlledCamera::IsBusy() { return false; }

std::pair<bool, float> COrbitalControlledCamera::PickGlobe(float x, float y, Ogre::Sphere& sphere,
                                                           Ogre::Ray& ray) {
  sphere = Ogre::Sphere(Ogre::Vector3::ZERO, m_ObjectRadius);
  if (!m_pCamera) return {false, 0.0f};
  ray = m_pCamera->getCameraToViewportRay(x, y);
  return IntersectSphereAhead(ray, sphere);
}

Ogre::Vector3 COrbitalControlledCamera::GetTarget() {
  Ogre::Sphere sphere;
  Ogre::Ray ray;
  const std::pair<bool, float> hit = PickGlobe(0.5f, 0.5f, sphere, ray);
  return hit.first ? ray.getPoint(hit.second) : Ogre::Vector3::ZERO;
}

const Ogre::Quaternion* COrbitalControlledCamera::GetState() { return &m_FrameMotion; }

// ---------------------------------------------------------------------------
// Projection and activation

void COrbitalControlledCamera::UpdateProjection() {
  StopAnimation();
  StopRotation();
  if (!m_pCamera) return;
  ApplyFOV(m_CurrentFOV);
  ApplyClipDistances();
  if (m_pCompass) m_pCompass->SetEnabled(!m_FixedMode);
}

void COrbitalControlledCamera::UpdateClipDistances(ClipDistances& out) {
  float nearClip = (m_Distance - m_ObjectRadius) * 0.5f;
  float farClip = 2.0f * m_Distance;
  const float rawNear = nearClip, rawFar = farClip;
  if (MendClipDistances(nearClip, farClip)) {
    ReportGuard(GUARD_CLIP, __PRETTY_FUNCTION__,
                FormatString("clip distances %g and %g are unusable", rawNear, rawFar));
  }
  out = {nearClip, farClip};
}

void COrbitalControlledCamera::SetPose(Ogre::Camera* camera, const Ogre::Vector3& position,
                                       const Ogre::Quaternion& orientation) {
  // Only the direction is taken over; distance and tilt stay the camera's.
  const Ogre::Vector3 y = position.normalisedCopy();
  if (y.squaredLength() > 0.5f) {
    Ogre::Vector3 z = y.crossProduct(orientation.zAxis()).crossProduct(y);
    // A pose looking along the radius has no screen-up of its own: the
    // camera keeps its own, or any square to the radius.
    if (z.squaredLength() < kEpsilon) z = y.crossProduct(m_Orbit.zAxis()).crossProduct(y);
    if (z.squaredLength() < kEpsilon) z = y.perpendicular();
    z.normalise();
    m_Orbit.FromAxes(y.crossProduct(z), y, z);
  }
  CEarthCamera::Attach(camera);
  if (m_FixedModeRequest) {
    m_AnimationType = 0;
    m_FixedMode = !m_FixedMode;
    m_FixedModeRequest = false;
    if (m_pCompass) m_pCompass->SetEnabled(!m_FixedMode);
  }
  if (m_FixedMode) {
    Update();
    RotateToNorth(false);
  }
}

void COrbitalControlledCamera::Detach() {
  // A running animation goes on when the camera comes back.
  if (m_pCompass) m_pCompass->SetEnabled(true);
  CEarthCamera::Detach();
}

void COrbitalControlledCamera::SetPan(Ogre::Quaternion orientation) {
  m_Orbit = m_OrbitStart = orientation;
  Update();
}
