// Ogg Vorbis music streamed from memory: a decoder over the whole compressed
// file, and a stream that keeps a sound buffer filled from a worker thread,
// looping or ending with a short silence.
#pragma once

#include "app/sound/SoundOutput.h"

#include <OgreDataStream.h>
#include <vorbis/vorbisfile.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A sound decoder.
class CSoundRead {
 public:
  virtual ~CSoundRead() = default;
  virtual HRESULT Open(const Ogre::DataStreamPtr& stream) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Read(DWORD size, BYTE* buffer, DWORD* read) = 0;
  virtual void Close() = 0;
  virtual DWORD GetSize() = 0;
  virtual WAVEFORMATEX GetFormat() = 0;
  virtual DWORD GetRemaining() = 0;
};

// The compressed file in memory as the decoder reads it.
struct OggMemorySource {
  const unsigned char* data = nullptr;
  size_t size = 0;
  size_t position = 0;
};

// The decoder's callbacks over a memory source, with the stdio contract:
// read answers whole elements, seek answers 0 or -1 (for a position outside
// the data), tell the position.
size_t OggMemoryRead(void* destination, size_t elementSize, size_t count, void* source);
int OggMemorySeek(void* source, ogg_int64_t offset, int whence);
int OggMemoryClose(void* source);
long OggMemoryTell(void* source);

class COggSoundRead : public CSoundRead {
 public:
  COggSoundRead();
  ~COggSoundRead() override;

  HRESULT Open(const Ogre::DataStreamPtr& stream) override;
  HRESULT Reset() override;
  // Decodes up to size bytes of 16-bit little-endian PCM; at the end of the
  // track it delivers what is left and S_OK.
  HRESULT Read(DWORD size, BYTE* buffer, DWORD* read) override;
  void Close() override;
  // Total PCM bytes of the track.
  DWORD GetSize() override { return m_Size; }
  WAVEFORMATEX GetFormat() override { return m_Format; }
  // Samples per channel not decoded yet.
  DWORD GetRemaining() override;

 private:
  OggVorbis_File m_Decoder{};
  bool m_Opened = false;
  OggMemorySource m_Source;
  std::vector<unsigned char> m_Data;
  DWORD m_Size = 0;
  WAVEFORMATEX m_Format{};
};

class COggStream {
 public:
  static constexpr DWORD kChunkBytes = 40960;
  // The worker refills only when more than this is free.
  static constexpr DWORD kRefillBytes = 81920;

  enum State { kCreated = 0, kStopped = 1, kPlayingOnce = 2, kDraining = 3, kPlayingLooped = 4 };
  enum class Fill { kFilled, kNoRoom, kFailed };

  COggStream();
  ~COggStream();
  COggStream(const COggStream&) = delete;
  COggStream& operator=(const COggStream&) = delete;

  // Prepares the chunk buffer and the worker; state 1.
  bool Init();
  // Takes the compressed data and creates a sound buffer of three seconds;
  // false when the data does not decode or there is no sound device.
  bool Open(const Ogre::DataStreamPtr& stream);
  // Starts playing from the first sample, with two chunks queued.
  bool Play(bool loop);
  // Stops and rewinds; state 1.
  bool Reset();
  bool IsPlaying();
  int GetState();

  // One refill step: a chunk decoded into the sound buffer, the closing
  // silence, or nothing when there is no room.
  Fill FillBuffer();

  DirectSoundStream* GetSoundStream() { return m_pSound.get(); }
  COggSoundRead* GetReader() { return m_pReader.get(); }

 private:
  Fill FillLocked();
  bool ResetLocked();
  void AddSilence();
  void Run();
  // Starts the sound buffer again when it ran dry and enough is queued.
  void RestartIfDry();

  std::mutex m_Lock;
  std::condition_variable m_Wake;
  std::unique_ptr<COggSoundRead> m_pReader;
  std::unique_ptr<DirectSoundStream> m_pSound;
  std::vector<BYTE> m_Chunk;
  int m_State = kCreated;
  bool m_Quit = false;
  std::thread m_Worker;
};
