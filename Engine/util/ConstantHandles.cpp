/*
 * A handle resolves one named GPU constant to its physical index, size and buffer kind once, then
 * writes by index and skips writes whose values already match. The table builds one handle per
 * name for each parameter set it is shown, keyed by the set's address. Visit stamps a set with the
 * current round, so a set is handed out once a round, and EndRound drops every set not stamped
 * since the last BeginRound.
 */
#include "Engine/util/ConstantHandles.h"

#include <algorithm>
#include <cstring>
#include <utility>

CConstantHandle::CConstantHandle(Ogre::GpuProgramParameters* params, const std::string& name) {
  if (!params || !params->hasNamedParameters()) return;
  const Ogre::GpuConstantDefinition* def = params->_findNamedConstantDefinition(name, false);
  // Samplers and doubles get no handle; it stays empty, so every Write on it returns false.
  if (!def || def->isSampler() || def->isDouble()) return;
  const bool isFloat = def->isFloat();
  if (!isFloat && !def->isInt()) return;
  const size_t room = isFloat ? params->getFloatConstantList().size() : params->getIntConstantList().size();
  // A definition whose place lies past the end of its buffer leaves the handle empty.
  if (def->physicalIndex >= room) return;
  m_Params = params;
  m_Index = def->physicalIndex;
  m_ArraySize = std::max<size_t>(def->arraySize, 1);
  // Clamped to the buffer's remaining room: an element size of 4 with 3 elements at index 8 of a
  // 16-float buffer gives min(12, 8) = 8 values.
  m_Size = std::min(def->elementSize * m_ArraySize, room - def->physicalIndex);
  m_Float = isFloat;
}

bool CConstantHandle::Write(const float* values, size_t count) const {
  if (!m_Params || !m_Float || !values) return false;
  count = std::min(count, m_Size);
  if (count == 0) return false;
  const float* current = static_cast<const Ogre::GpuProgramParameters*>(m_Params)->getFloatPointer(m_Index);
  // Equal values end here with false, so the return tells the caller whether anything was written.
  if (std::memcmp(current, values, count * sizeof(float)) == 0) return false;
  m_Params->_writeRawConstants(m_Index, values, count);
  return true;
}

bool CConstantHandle::Write(int value) const {
  if (!m_Params || m_Float || m_Size == 0) return false;
  const int* current = static_cast<const Ogre::GpuProgramParameters*>(m_Params)->getIntPointer(m_Index);
  if (*current == value) return false;
  m_Params->_writeRawConstants(m_Index, &value, 1);
  return true;
}

CConstantHandleTable::CConstantHandleTable(std::vector<std::string> names) : m_Names(std::move(names)) {}

void CConstantHandleTable::BeginRound() { ++m_Round; }

CConstantHandleTable::Entry* CConstantHandleTable::Visit(const Ogre::GpuProgramParametersSharedPtr& params) {
  if (!params) return nullptr;
  // try_emplace default-constructs an entry only for an address not held yet, so the handles are
  // looked up once per set.
  auto [it, added] = m_Entries.try_emplace(params.get());
  Entry& entry = it->second;
  if (added) {
    entry.params = params;
    entry.handles.reserve(m_Names.size());
    for (const std::string& name : m_Names) entry.handles.emplace_back(params.get(), name);
  } else {
    // A second visit in the same round hands out nothing, so each set is processed at most once a
    // round.
    if (entry.round == m_Round) return nullptr;
    entry.fresh = false;
  }
  entry.round = m_Round;
  return &entry;
}

void CConstantHandleTable::EndRound() {
  for (auto it = m_Entries.begin(); it != m_Entries.end();)
    it = it->second.round == m_Round ? std::next(it) : m_Entries.erase(it);
}
