// A stand-in for the optional audio library: it plays nothing, records every
// call in a text log, and lets the test end a channel, keep channels from
// starting or fail the start.
// Built with FAKE_BASS_PARTIAL it lacks one required function.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace {

std::string g_Log;
std::map<uint32_t, uint32_t> g_Active;  // channel -> 1 playing, 0 stopped
uint32_t g_NextHandle = 100;
uint32_t g_StreamVolume = 10000;
int g_InitResult = 1;
int g_PlayStarts = 1;  // 0: a channel asked to play never starts
int g_Error = 0;

void Note(const std::string& line) { g_Log += line + "\n"; }

}  // namespace

extern "C" {

// ---- the test's controls --------------------------------------------------------------

const char* FakeBass_Log() { return g_Log.c_str(); }
void FakeBass_ClearLog() { g_Log.clear(); }
void FakeBass_SetInitResult(int result) { g_InitResult = result; }
void FakeBass_EndChannel(uint32_t handle) { g_Active[handle] = 0; }
void FakeBass_SetPlayStarts(int starts) { g_PlayStarts = starts; }

// ---- the library's calls ----------------------------------------------------------------

int BASS_Init(int device, uint32_t freq, uint32_t flags, void*, const void*) {
  Note("Init " + std::to_string(device) + " " + std::to_string(freq) + " " + std::to_string(flags));
  if (!g_InitResult) g_Error = 23;
  return g_InitResult;
}
int BASS_Free() { return 1; }
int BASS_SetConfig(uint32_t option, uint32_t value) {
  Note("SetConfig " + std::to_string(option) + " " + std::to_string(value));
  if (option == 5) g_StreamVolume = value;
  return 1;
}
uint32_t BASS_GetConfig(uint32_t option) { return option == 5 ? g_StreamVolume : 0; }
uint32_t BASS_GetVersion() { return 0x2041100; }
uint32_t BASS_StreamCreateFile(int mem, const void* file, uint64_t offset, uint64_t length,
                               uint32_t flags) {
  std::string what;
  if (mem) {
    // Compressed data in memory: its first four bytes tell what it is.
    what = "memory " + std::string(static_cast<const char*>(file), 4) + " " + std::to_string(length);
  } else {
    what = std::string("file ") + static_cast<const char*>(file);
    if (what.find("missing") != std::string::npos) {
      g_Error = 2;
      Note("StreamCreateFile " + what + " failed");
      return 0;
    }
  }
  const uint32_t handle = g_NextHandle++;
  g_Active[handle] = 0;
  Note("StreamCreateFile " + what + " " + std::to_string(offset) + " " + std::to_string(flags) +
       " -> " + std::to_string(handle));
  return handle;
}
int BASS_StreamFree(uint32_t handle) {
  Note("StreamFree " + std::to_string(handle));
  return 1;
}
int BASS_ChannelPlay(uint32_t handle, int restart) {
  Note("ChannelPlay " + std::to_string(handle) + " " + std::to_string(restart));
  g_Active[handle] = g_PlayStarts ? 1 : 0;
  return 1;
}
int BASS_ChannelStop(uint32_t handle) {
  Note("ChannelStop " + std::to_string(handle));
  g_Active[handle] = 0;
  return 1;
}
int BASS_ErrorGetCode() { return g_Error; }
uint32_t BASS_ChannelIsActive(uint32_t handle) { return g_Active[handle]; }
#ifndef FAKE_BASS_PARTIAL
uint32_t BASS_ChannelFlags(uint32_t handle, uint32_t flags, uint32_t mask) {
  Note("ChannelFlags " + std::to_string(handle) + " " + std::to_string(flags) + " " +
       std::to_string(mask));
  return flags;
}
#endif
uint32_t BASS_PluginLoad(const char* file, uint32_t) {
  Note(std::string("PluginLoad ") + file);
  g_Error = 2;
  return 0;
}
uint64_t BASS_ChannelGetPosition(uint32_t, uint32_t) { return 0; }
double BASS_ChannelBytes2Seconds(uint32_t, uint64_t) { return 0.0; }

}  // extern "C"
