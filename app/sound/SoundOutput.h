// Sound output: one audio device (SDL) that mixes the program's sound
// streams, and the stream buffer that a producer fills with PCM data while
// the device plays it.
#pragma once

#include "platform/WinTypes.h"
#include "platform/Window.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// A PCM format as the producers describe it.
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
constexpr WORD WAVE_FORMAT_PCM = 1;

// Volume as an attenuation in hundredths of a decibel: a percentage p
// becomes -10000 (silence) for p <= 0, else floor(5000 log10(p / 100) + 0.5);
// percentages above 100 count as 100. The reverse gives 0 for -10000 or
// less, else floor(100 * 10^(v / 5000) + 0.5).
constexpr long kSilentAttenuation = -10000;
long VolumeToAttenuation(int percent);
int AttenuationToVolume(long attenuation);
// The linear factor an attenuation applies to the samples (0 for silence).
float AttenuationGain(long attenuation);

// The speaker text of the log for a device with that many output channels.
std::string GetSoundDeviceSpeakerConfig(int channels);

// Opens the audio device once per run: 44.1 kHz 16-bit stereo, whatever the
// device itself plays (the device layer converts). Writes the device report
// to the log. S_OK, or E_FAIL after a log line when there is no device.
HRESULT InitDirectSound(HWND window);
// True once InitDirectSound has opened the device.
bool IsDirectSoundReady();
// Closes the device and ends its audio thread; the streams still alive are
// detached and stay silent. InitDirectSound may open it again afterwards.
void ShutdownDirectSound();

// A stream buffer of the device: data written by a producer, played by the
// device's thread once Play is called, and stopped by that thread as soon as
// everything written has been played. Positions are counted in 64 bits on
// both sides under the stream's lock, so a full buffer and an empty one are
// never confused.
class DirectSoundStream {
 public:
  DirectSoundStream();
  ~DirectSoundStream();
  DirectSoundStream(const DirectSoundStream&) = delete;
  DirectSoundStream& operator=(const DirectSoundStream&) = delete;

  // Creates the buffer of bytes for data in format and attaches it to the
  // device; false when the device is not open or the format is not 16-bit
  // PCM. State 1 afterwards.
  bool CreateBuffer(const WAVEFORMATEX& format, DWORD bytes);
  bool HasBuffer() const;

  // Bytes that may be written now.
  DWORD GetAvailableSize();
  // Bytes written and not played yet.
  DWORD GetQueuedSize();
  DWORD GetBufferSize() const { return m_BufferSize; }
  const WAVEFORMATEX& GetFormat() const { return m_Format; }

  // Appends length bytes; false (and nothing written) when they do not fit.
  bool AddSoundData(const void* data, DWORD length);
  bool Play();
  // Stops playing and empties the buffer; false when it was not playing.
  bool Stop();
  // Stops when playing and throws away whatever is queued, in any state.
  void Discard();
  bool SetVolume(int percent);
  int GetVolume();
  // Mutes (remembering the volume) or unmutes (restoring it); while muted,
  // volume changes are only remembered.
  void ToggleMute();
  bool IsMuted();

  bool IsPlaying();
  // True when playback stopped by itself because it caught up with the data.
  bool HasEnded();
  // Bytes played since the last start or stop.
  uint64_t GetPlayedBytes();

  // Waits until the device has played some data of this stream or the time
  // has passed (used by producers between refills).
  void WaitForSpace(DWORD milliseconds);

  // The device's side: mixes up to frames of this stream into out, which
  // holds stereo 16-bit frames at 44.1 kHz summed in 32 bits.
  void MixInto(int32_t* out, int frames);

 private:
  bool PlayLocked();
  bool StopLocked();
  DWORD AvailableLocked() const;

  mutable std::mutex m_Lock;
  std::condition_variable m_Consumed;
  WAVEFORMATEX m_Format{};
  std::vector<uint8_t> m_Buffer;
  DWORD m_BufferSize = 0;
  uint64_t m_Written = 0;
  uint64_t m_Played = 0;
  long m_Attenuation = 0;
  int m_SavedVolume = 100;
  bool m_Muted = false;
  bool m_Ended = false;
  int m_State = 0;
  struct Converter;
  Converter* m_pConverter = nullptr;
  bool m_Attached = false;
};
