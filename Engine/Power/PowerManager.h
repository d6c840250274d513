// The animated-object base and the power manager: the process-wide register
// of animated scene objects and the values with which the scene scales and
// gates its animations.
#pragma once

#include <vector>

#include "Engine/Power/ScaledTimer.h"

class TuningControl;

// Base of every object that animates on screen.
class CPowerManagerObject {
 public:
  // Leaves the power manager's list, so that no entry outlives its object.
  virtual ~CPowerManagerObject();
  // True while the object changes on screen.
  virtual bool IsAnimating() = 0;
  // True while the object has work in progress that is not an on-screen
  // transition.
  virtual bool IsBusy() = 0;
};

class CPowerManager {
 public:
  CPowerManager() = default;
  CPowerManager(const CPowerManager&) = delete;
  CPowerManager& operator=(const CPowerManager&) = delete;

  // Creates or finds "PowerManager.WaitTime" and
  // "PowerManager.DecelerationSpeed" in the tree and links them to
  // m_WaitTime and m_DecelerationSpeed.
  void LinkParameters(TuningControl* tuning);
  // Appends the object (a second add makes a second entry).
  void AddObject(CPowerManagerObject* object);
  // Removes every entry of the object, keeping the order of the others.
  void RemoveObject(CPowerManagerObject* object);
  // Sets the camera-moving flag; a moving camera restarts the idle timer.
  void SetCameraMoving(bool moving);

  CScaledTimer m_Timer;  // seconds since the camera last moved
  std::vector<CPowerManagerObject*> m_Objects;
  bool m_CameraMoving = false;
  bool m_AnimationsEnabled = true;
  float m_SpeedFactor = 1.0f;
  float m_WaitTime = 300.0f;
  float m_DecelerationSpeed = 0.2f;
};

// The one power manager; null until the scene creates it, then alive until
// the process ends.
extern CPowerManager* g_pPowerManager;
