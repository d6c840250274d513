// Procedural motion for objects of the loaded scenes: a three-axis noise
// source, the modifiers that turn or scale a node by it once a frame, and the
// player of a node animation that a scene carries under the node's name
// followed by "_anim".
#pragma once

#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <string>

#include "Engine/Power/ScaledTimer.h"
#include "app/FrameClock.h"

namespace Ogre {
class Animation;
class NodeAnimationTrack;
class SceneManager;
class SceneNode;
}  // namespace Ogre

// Noise on three axes whose time and space frequencies and strengths come
// from tuning links.
class CNoiseCoord {
 public:
  // The phase value that means "not set yet": the smallest normal float.
  static constexpr float kPhaseNotSet = 1.1754944e-38f;

  CNoiseCoord();

  // Three-value tuning-link callbacks.
  void SetTimeFrequency(float x, float y, float z);
  void SetSpatialFrequency(float x, float y, float z);
  // Also enables each axis whose strength exceeds 0.000001 in absolute value
  // (it never disables one).
  void SetStrength(float x, float y, float z);

  // The noise of every enabled axis times its strength at time t, at the
  // position held in m_Position; a disabled axis gives 0. The first call
  // fixes the phase at the base phase.
  Ogre::Vector3 Evaluate(float time);

  float m_Phase[3];
  float m_Position[3];
  float m_TimeFrequency[3];
  float m_SpatialFrequency[3];
  float m_BasePhase[3];
  float m_Strength[3];
  bool m_AxisEnabled[3];
};

// An object that changes a scene node once a frame. As a frame callback it
// is entered with the node as its context.
class ObjectModifier : public CFrameCallback {
 public:
  void OnFrame(void* context) override { Apply(static_cast<Ogre::SceneNode*>(context)); }
  virtual void Apply(Ogre::SceneNode* node) = 0;
  virtual std::string GetName() { return "Undefined"; }

 protected:
  ~ObjectModifier() = default;  // owners delete the concrete type
};

// Turns its node by the noise: the noise is an increment applied at every
// call, so the node keeps turning while the noise is not zero.
class CNoiseRotation final : public ObjectModifier, public CNoiseCoord {
 public:
  void Apply(Ogre::SceneNode* node) override;

  bool m_Enabled = false;
  CScaledTimer m_Timer;
};

// Makes the node's scale breathe around its initial scale.
class CNoiseScaling final : public ObjectModifier, public CNoiseCoord {
 public:
  void Apply(Ogre::SceneNode* node) override;
  // Keeps the node's current position, orientation and scale as its initial
  // state.
  void StoreInitialState(const Ogre::SceneNode* node);

  CScaledTimer m_Timer;
  Ogre::Vector3 m_InitialPosition = Ogre::Vector3::ZERO;
  Ogre::Quaternion m_InitialOrientation = Ogre::Quaternion::IDENTITY;
  Ogre::Vector3 m_InitialScale = Ogre::Vector3::UNIT_SCALE;
};

// The player of the node animation named after the node with "_anim".
class Object final {
 public:
  // Without a scene manager the engine root's first one is used.
  Object(Ogre::SceneNode* node, Ogre::SceneManager* sceneManager);
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Advances the playing time and sets the node to the animation's pose at
  // it (absolute position, orientation and scale).
  virtual void Update();

  Ogre::SceneNode* m_Node;
  CScaledTimer m_Timer;
  Ogre::Animation* m_Animation = nullptr;
  Ogre::NodeAnimationTrack* m_Track = nullptr;
  bool m_Playing = false;
  int m_RepeatCount = 0;  // plays in all; negative repeats for ever
  float m_LoopStart = 0.0f;
  float m_EndTime = 0.0f;
  Ogre::SceneManager* m_SceneManager;
};
