/*
 * Moves scene nodes procedurally. The noise modifiers copy their node's world position into their
 * CNoiseCoord, evaluate it at their timer's elapsed time, then turn or rescale the node. Object
 * replays the node track stored under the node's name plus "_anim", wrapping or stopping at
 * m_EndTime and writing the interpolated pose.
 */
#include "Engine/util/ObjectModifiers.h"

#include <OgreAnimation.h>
#include <OgreAnimationTrack.h>
#include <OgreKeyFrame.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <cmath>

#include "Engine/util/PerlinNoise.h"

namespace {

constexpr float kStrengthEpsilon = 0.000001f;
constexpr float kAngleEpsilon = 1.1920929e-7f;

Ogre::SceneManager* FirstSceneManager() {
  Ogre::Root* root = Ogre::Root::getSingletonPtr();
  if (!root || root->getSceneManagers().empty()) return nullptr;
  return root->getSceneManagers().begin()->second;
}

// The derived world translation, not the local position, is what the noise samples.
void SetPosition(CNoiseCoord& noise, const Ogre::SceneNode* node) {
  const Ogre::Vector3 position = node->_getFullTransform().getTrans();
  for (int i = 0; i < 3; ++i) noise.m_Position[i] = position[i];
}

}  // namespace

// The not-set phase makes the first Evaluate copy the base phases in; each axis stays off until
// SetStrength gives it a strength.
CNoiseCoord::CNoiseCoord() {
  for (int i = 0; i < 3; ++i) {
    m_Phase[i] = kPhaseNotSet;
    m_Position[i] = 0.0f;
    m_TimeFrequency[i] = 0.0f;
    m_SpatialFrequency[i] = 0.0f;
    m_BasePhase[i] = 0.0f;
    m_Strength[i] = 0.0f;
    m_AxisEnabled[i] = false;
  }
}

void CNoiseCoord::SetTimeFrequency(float x, float y, float z) {
  m_TimeFrequency[0] = x;
  m_TimeFrequency[1] = y;
  m_TimeFrequency[2] = z;
}

void CNoiseCoord::SetSpatialFrequency(float x, float y, float z) {
  m_SpatialFrequency[0] = x;
  m_SpatialFrequency[1] = y;
  m_SpatialFrequency[2] = z;
}

void CNoiseCoord::SetStrength(float x, float y, float z) {
  const float values[3] = {x, y, z};
  for (int i = 0; i < 3; ++i) {
    m_Strength[i] = values[i];
    // An axis is never turned off here: a later strength of 0 only scales its noise to 0.
    if (std::fabs(values[i]) > kStrengthEpsilon) m_AxisEnabled[i] = true;
  }
}

Ogre::Vector3 CNoiseCoord::Evaluate(float time) {
  if (m_Phase[0] == kPhaseNotSet)
    for (int i = 0; i < 3; ++i) m_Phase[i] = m_BasePhase[i];

  const float* p = m_Position;
  const float* k = m_SpatialFrequency;
  const float* s = m_TimeFrequency;
  Ogre::Vector3 result(0.0f, 0.0f, 0.0f);
  // Each axis samples noise at the other two axes' scaled coordinates and at its own phase plus
  // time times its time frequency, so x uses (p.y·k.y, p.z·k.z, phase.x + t·s.x).
  if (m_AxisEnabled[0])
    result.x = PerlinNoise3(p[1] * k[1], p[2] * k[2], m_Phase[0] + time * s[0]) * m_Strength[0];
  if (m_AxisEnabled[1])
    result.y = PerlinNoise3(p[0] * k[0], p[2] * k[2], m_Phase[1] + time * s[1]) * m_Strength[1];
  if (m_AxisEnabled[2])
    result.z = PerlinNoise3(p[0] * k[0], p[1] * k[1], m_Phase[2] + time * s[2]) * m_Strength[2];
  return result;
}

void CNoiseRotation::Apply(Ogre::SceneNode* node) {
  if (!m_Enabled || !node) return;
  const float t = m_Timer.GetElapsed();
  SetPosition(*this, node);
  const Ogre::Vector3 v = Evaluate(t);

  // Composed as Y, then X, then Z, and multiplied on the right of the current orientation, so the
  // turn is in the node's local frame and accumulates from call to call.
  Ogre::Quaternion q = Ogre::Quaternion::IDENTITY;
  if (std::fabs(v.y) > kAngleEpsilon) q = q * Ogre::Quaternion(Ogre::Radian(v.y), Ogre::Vector3::UNIT_Y);
  if (std::fabs(v.x) > kAngleEpsilon) q = q * Ogre::Quaternion(Ogre::Radian(v.x), Ogre::Vector3::UNIT_X);
  if (std::fabs(v.z) > kAngleEpsilon) q = q * Ogre::Quaternion(Ogre::Radian(v.z), Ogre::Vector3::UNIT_Z);
  node->setOrientation(node->getOrientation() * q);
}

// Unlike the rotation there is no enable flag. Initial scale (1,1,1) with noise (0.1, 0, -0.05)
// gives (1.1, 1, 0.95); without StoreInitialState the base stays unit scale.
void CNoiseScaling::Apply(Ogre::SceneNode* node) {
  if (!node) return;
  const float t = m_Timer.GetElapsed();
  SetPosition(*this, node);
  const Ogre::Vector3 v = Evaluate(t);
  node->setScale(m_InitialScale + v);
}

void CNoiseScaling::StoreInitialState(const Ogre::SceneNode* node) {
  m_InitialPosition = node->getPosition();
  m_InitialOrientation = node->getOrientation();
  m_InitialScale = node->getScale();
}

Object::Object(Ogre::SceneNode* node, Ogre::SceneManager* sceneManager)
    : m_Node(node), m_SceneManager(sceneManager ? sceneManager : FirstSceneManager()) {
  if (!m_SceneManager || !m_Node) return;
  const std::string name = m_Node->getName() + "_anim";
  if (m_SceneManager->hasAnimation(name)) {
    m_Animation = m_SceneManager->getAnimation(name);
    // Only the track with handle 0 is played; without the animation or that track Update does
    // nothing.
    if (m_Animation->hasNodeTrack(0)) m_Track = m_Animation->getNodeTrack(0);
  }
}

void Object::Update() {
  if (!m_Animation || !m_Track || !m_Node || !m_Playing) return;

  const float t = m_Timer.GetElapsed();
  // A positive count drops by one per pass of the end; a negative one never reaches 0, so it loops
  // for ever. Looping from 1 to 3 at t = 3.5 restarts the timer at 1 + fmod(2.5, 2) = 1.5.
  if (t > m_EndTime) {
    if (m_RepeatCount > 0) --m_RepeatCount;
    if (m_RepeatCount == 0) {
      m_Playing = false;
      m_Timer.Restart(m_EndTime);  // stops on the last pose
    } else {
      // A loop without length (an animation of length 0) stays on its last
      // pose instead of wrapping by fmod(x, 0).
      const float span = m_EndTime - m_LoopStart;
      m_Timer.Restart(span > 0.0f ? m_LoopStart + std::fmod(t - m_LoopStart, span) : m_EndTime);
    }
  }

  Ogre::TransformKeyFrame frame(nullptr, 0.0f);
  m_Track->getInterpolatedKeyFrame(m_Animation->_getTimeIndex(m_Timer.m_Time), &frame);
  m_Node->setPosition(frame.getTranslate());
  m_Node->setOrientation(frame.getRotation());
  m_Node->setScale(frame.getScale());
}
