// Values that a scene mode's tuning file lays over the main tree, and how
// they are taken back when the mode is left.
//
// The mode tree's change handler hands every value of the mode file to
// Override, which remembers what the main tree's parameter held before the
// mode first changed it and then sets the mode's value (links notified).
// Restore puts each remembered parameter back to that earlier value, which
// for a parameter that a component created with its own default is that
// default, not the 0 a new leaf is declared with.
#pragma once

#include <string>
#include <vector>

#include "Engine/TuningControl/TuningControl.h"

class CTuningOverrides {
 public:
  explicit CTuningOverrides(TuningControl* mainTree) : m_pMain(mainTree) {}

  // Remembers the main tree's current value of the name (the first time the
  // name is overridden since the last restore), then stores the value there
  // with TuningControl::SetParameterValue.
  void Override(const std::string& name, float value);

  // Puts every overridden parameter back, in the order they were first
  // overridden: the remembered value is stored (through the parameter's
  // limits and kind) and the parameter's links are told through
  // TuningControl::ApplyChangeHandler. Then forgets them all.
  void Restore();

  bool IsEmpty() const { return m_Saved.empty(); }
  std::vector<std::string> GetNames() const;

 private:
  struct Saved {
    std::string m_Name;
    float m_Value;
  };

  TuningControl* m_pMain;
  std::vector<Saved> m_Saved;
};
