/*
 * Remembers, per name, the main tree's value from before a mode first overrode it and writes the
 * mode's value; Restore writes the remembered values back in first-override order and forgets
 * them.
 */
#include "Engine/TuningControl/TuningOverrides.h"

void CTuningOverrides::Override(const std::string& name, float value) {
  if (!m_pMain) return;
  bool known = false;
  // A name overridden again keeps its first remembered value, so Restore returns to the state from
  // before the mode, not an earlier mode value.
  for (const Saved& saved : m_Saved) {
    if (saved.m_Name == name) {
      known = true;
      break;
    }
  }
  if (!known) {
    // A parameter the main tree does not hold yet reads as 0, as a link
    // would create it.
    float before = 0.0f;
    if (m_pMain->HasParameter(name)) before = m_pMain->GetOrCreateParameter(name, 0.0f).m_Value;
    m_Saved.push_back(Saved{name, before});
  }
  m_pMain->SetParameterValue(name, value);
}

void CTuningOverrides::Restore() {
  if (!m_pMain) return;
  for (const Saved& saved : m_Saved) {
    m_pMain->SetParameterIn(saved.m_Value, &m_pMain->GetRoot(), saved.m_Name);
    m_pMain->ApplyChangeHandler(saved.m_Name);
  }
  m_Saved.clear();
}

std::vector<std::string> CTuningOverrides::GetNames() const {
  std::vector<std::string> names;
  for (const Saved& saved : m_Saved) names.push_back(saved.m_Name);
  return names;
}
