// A media file of any format the system's media framework (GStreamer) can
// decode, played through a sound buffer of the program's audio device, with
// a worker that feeds the buffer and rewinds or stops at the end.
#pragma once

#include "app/sound/SoundOutput.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

typedef struct _GstElement GstElement;

class DirectShowObject {
 public:
  DirectShowObject();
  ~DirectShowObject();
  DirectShowObject(const DirectShowObject&) = delete;
  DirectShowObject& operator=(const DirectShowObject&) = delete;

  // Builds the decoding pipeline (audio only); state 1. True when already
  // open.
  bool Open();
  // Prepares the file (a UTF-8 path); false when it cannot be decoded or
  // there is no sound device.
  bool RenderFile(const std::string& path);
  // Plays from the start; at the end it starts over when looping, else it
  // stops.
  bool Play(bool loop);
  bool Stop();
  bool Rewind();
  bool SetVolume(int percent);
  int GetVolume();
  void ToggleMute();
  bool IsMuted();
  bool IsPlaying();
  int GetState();

  DirectSoundStream* GetSoundStream() { return m_pSound.get(); }

 private:
  void Run();
  bool StopLocked();
  bool RewindLocked();

  std::mutex m_Lock;
  std::condition_variable m_Wake;
  GstElement* m_pPipeline = nullptr;
  GstElement* m_pSink = nullptr;
  std::unique_ptr<DirectSoundStream> m_pSound;
  bool m_Loop = false;
  int m_State = 0;
  // Counts stops and starts, so that data decoded before one is dropped.
  unsigned m_Generation = 0;
  bool m_Quit = false;
  std::thread m_Worker;
};
