// The scene's flying objects: an animated object of the scene that holds
// nothing and has nothing to do. It stands in the power manager's list with
// the scene's other animated objects, never animates and is never busy.
#pragma once

#include <list>
#include <memory>

#include "Engine/Picker/ObjectPicker.h"
#include "Engine/Power/PowerManager.h"

class CFlyingObjects : public CPowerManagerObject {
 public:
  bool IsAnimating() override { return false; }
  bool IsBusy() override { return m_Busy; }

  std::list<std::shared_ptr<CObjectPicker::CObject>> m_Objects;  // stays empty
  std::shared_ptr<CObjectPicker::CObject> m_pObject;              // stays empty
  bool m_Busy = false;                                            // stays false
};
