/*
 * Reloads the file, then resets each named parameter to its declared value, clamped when the
 * record has properties, and notifies the handler and links per name in the given order.
 */
#include "Engine/TuningControl/TuningRestore.h"

void RestoreDeclaredValues(TuningControl& tree, const std::string& fileName,
                           const std::vector<std::string>& names) {
  tree.LoadFromFile(fileName);
  for (const std::string& name : names) {
    TuningControl::CParameterValue& record = tree.GetOrCreateParameter(name, 0.0f);
    record.m_Value = record.m_pProperties
                         ? TuningControl::ClampValue(*record.m_pProperties, record.m_DeclaredValue)
                         : record.m_DeclaredValue;
    tree.ApplyChangeHandler(name);
  }
}
