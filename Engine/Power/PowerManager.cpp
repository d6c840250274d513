/*
 * Holds the one power-manager pointer and the manager's register, tuning links and idle-timer
 * restart.
 */
#include "Engine/Power/PowerManager.h"

#include <algorithm>

#include "Engine/TuningControl/TuningControl.h"

CPowerManager* g_pPowerManager = nullptr;

CPowerManagerObject::~CPowerManagerObject() {
  // The global is null before the scene creates the manager, so an object destroyed earlier skips
  // removal.
  if (g_pPowerManager) g_pPowerManager->RemoveObject(this);
}

void CPowerManager::LinkParameters(TuningControl* tuning) {
  tuning->GetOrCreateParameter("PowerManager.WaitTime", m_WaitTime);
  tuning->GetOrCreateParameter("PowerManager.DecelerationSpeed", m_DecelerationSpeed);
  tuning->AddLink("PowerManager.WaitTime", [this](float value) { m_WaitTime = value; });
  tuning->AddLink("PowerManager.DecelerationSpeed",
                  [this](float value) { m_DecelerationSpeed = value; });
}

void CPowerManager::AddObject(CPowerManagerObject* object) { m_Objects.push_back(object); }

void CPowerManager::RemoveObject(CPowerManagerObject* object) {
  m_Objects.erase(std::remove(m_Objects.begin(), m_Objects.end(), object), m_Objects.end());
}

void CPowerManager::SetCameraMoving(bool moving) {
  m_CameraMoving = moving;
  // Each moving frame resets the timer to zero, so it measures time since the last movement.
  if (moving) m_Timer.Restart(0.0f);
}
