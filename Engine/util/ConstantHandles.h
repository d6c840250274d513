// Shader constants written by their place instead of their name.
//
// A frame's updates write the same few constants into many parameter sets.
// Looking a constant up by name costs a string search every time; these
// handles look it up once per parameter set and then write straight into
// the set's buffer, and only where the value differs from what it holds.
#pragma once

#include <OgreGpuProgramParams.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// One float or integer constant of one parameter set. A handle of a
// constant that the program does not declare (GLSL drops unused uniforms)
// is empty and writes nothing. The handle does not keep the set alive.
class CConstantHandle {
 public:
  CConstantHandle() = default;
  CConstantHandle(Ogre::GpuProgramParameters* params, const std::string& name);

  explicit operator bool() const { return m_Params != nullptr; }
  // The number of elements of an array constant (1 for a single value).
  size_t ArraySize() const { return m_ArraySize; }
  // The number of values the constant holds (elements x element size).
  size_t Size() const { return m_Size; }

  // Writes the first `count` values, never more than the constant holds,
  // where they differ from the set's; true when any value changed. A float
  // handle takes floats and an integer handle integers only.
  bool Write(const float* values, size_t count) const;
  bool Write(int value) const;

 private:
  Ogre::GpuProgramParameters* m_Params = nullptr;
  size_t m_Index = 0;
  size_t m_Size = 0;
  size_t m_ArraySize = 0;
  bool m_Float = true;
};

// The handles of a fixed list of constant names for every parameter set
// they are asked of, looked up the first time. The sets are visited in
// rounds (one a frame, say): a set is handed out once a round, and the
// sets not visited in a round are forgotten at its end, so that the table
// only holds sets still in use. It keeps the sets it holds alive, which
// also keeps a set's address from being reused by another while it is
// held.
class CConstantHandleTable {
 public:
  explicit CConstantHandleTable(std::vector<std::string> names);

  struct Entry {
    Ogre::GpuProgramParametersSharedPtr params;
    std::vector<CConstantHandle> handles;  // in the order of the names
    uint32_t round = 0;
    bool fresh = true;  // handed out for the first time
  };

  void BeginRound();
  // The set's handles; null for a null set and for a set already handed out
  // in this round.
  Entry* Visit(const Ogre::GpuProgramParametersSharedPtr& params);
  // Forgets the sets not visited since BeginRound.
  void EndRound();
  void Clear() { m_Entries.clear(); }
  size_t Size() const { return m_Entries.size(); }

 private:
  std::vector<std::string> m_Names;
  std::unordered_map<const Ogre::GpuProgramParameters*, Entry> m_Entries;
  uint32_t m_Round = 0;
};
