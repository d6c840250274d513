/*
 * Mixes software sound streams into one SDL audio device opened for 16-bit stereo at 44100 Hz. The
 * device callback locks the stream list, has each attached DirectSoundStream add its samples to a
 * 32-bit mix, and clamps that mix to 16 bits. Each stream keeps a byte ring counted by two growing
 * totals, written and played. It converts other formats through an SDL audio stream and scales its
 * samples by an attenuation derived from a percent volume. InitDirectSound must succeed before
 * CreateBuffer. A stream attaches itself in CreateBuffer and detaches in its destructor, and
 * ShutdownDirectSound closes the device and empties the list.
 */
#include "app/sound/SoundOutput.h"

#include "Engine/util/Log.h"
#include "shared/Format.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

constexpr int kDeviceRate = 44100;
constexpr int kDeviceChannels = 2;
// 2048 frames per callback is 8192 bytes, about 46 ms at this rate.
constexpr int kDeviceFrames = 2048;

// The open device and the streams it mixes. The list lock is taken by the
// audio thread around a whole mix and by streams that attach or detach, so
// a stream never goes away in the middle of a mix.
struct Device {
  std::mutex lock;
  std::vector<DirectSoundStream*> streams;
  SDL_AudioDeviceID id = 0;
  bool subsystem = false;
  // The 32-bit mix lets several streams be summed before clamping; it is refilled on each
  // callback.
  std::vector<int32_t> mix;
};

Device& TheDevice() {
  static Device* device = new Device;  // lives until the process ends
  return *device;
}

void SDLCALL MixCallback(void*, Uint8* stream, int len) {
  Device& device = TheDevice();
  // A stereo 16-bit frame is four bytes, so a len of 8192 gives 2048 frames and 4096 values.
  const int frames = len / (kDeviceChannels * 2);
  std::lock_guard<std::mutex> lock(device.lock);
  device.mix.assign(static_cast<size_t>(frames) * kDeviceChannels, 0);
  // Each MixInto takes its stream's own lock inside this one, while a stream's destructor takes
  // only the list lock, so a stream leaves only between mixes.
  for (DirectSoundStream* s : device.streams) s->MixInto(device.mix.data(), frames);
  auto* out = reinterpret_cast<int16_t*>(stream);
  for (size_t i = 0; i < device.mix.size(); ++i) {
    // Sums outside the 16-bit range are clipped: 30000 + 10000 becomes 32767.
    out[i] = static_cast<int16_t>(std::clamp<int32_t>(device.mix[i], -32768, 32767));
  }
}

}  // namespace

// ---- volume -------------------------------------------------------------------------

long VolumeToAttenuation(int percent) {
  // Zero or less is silent and anything above 100 counts as 100. The rest maps to 5000
  // log10(p/100), rounded to nearest, so 50 % gives -1505 and 100 % gives 0.
  if (percent <= 0) return kSilentAttenuation;
  if (percent > 100) percent = 100;
  return static_cast<long>(std::floor(5000.0 * std::log10(percent / 100.0) + 0.5));
}

int AttenuationToVolume(long attenuation) {
  if (attenuation <= kSilentAttenuation) return 0;
  if (attenuation > 0) attenuation = 0;
  // This is the rounded inverse: -1505 gives 100 * 10^(-0.301) = 50.003, which rounds to 50, so a
  // percent survives the trip through attenuation.
  return static_cast<int>(std::floor(100.0 * std::pow(10.0, attenuation / 5000.0) + 0.5));
}

float AttenuationGain(long attenuation) {
  if (attenuation <= kSilentAttenuation) return 0.0f;
  if (attenuation >= 0) return 1.0f;
  // The gain divides by 2000 where the volume mapping divides by 5000, so -1505 gives about 0.177
  // and not 0.5.
  return static_cast<float>(std::pow(10.0, attenuation / 2000.0));
}

// ---- the device ---------------------------------------------------------------------

std::string GetSoundDeviceSpeakerConfig(int channels) {
  switch (channels) {
    case 1:
      return "The audio is played through a single speaker.";
    case 2:
      return "The audio is played through stereo speakers.";
    case 4:
      return "The audio is played through quadraphonic speakers.";
    case 6:
      return "The audio is played through a speaker arrangement of five surround speakers with a "
             "subwoofer.";
    case 8:
      return "The audio is played through a speaker arrangement of seven surround speakers with a "
             "subwoofer.";
    default:
      return "unknown speaker config";
  }
}

HRESULT InitDirectSound(HWND) {
  Device& device = TheDevice();
  // An open device makes this return S_OK at once.
  if (device.id) return S_OK;
  if (!device.subsystem) {
    // The program handles its signals itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The subsystem starts only once; device.subsystem records it so that a failed open or a
    // shutdown can stop it again.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      LogLine(FormatString("  InitDirectSound error: SDL_InitSubSystem returned %s", SDL_GetError()));
      return E_FAIL;
    }
    device.subsystem = true;
  }
  SDL_AudioSpec wanted{};
  wanted.freq = kDeviceRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = kDeviceChannels;
  wanted.samples = kDeviceFrames;
  wanted.callback = MixCallback;
  SDL_AudioSpec obtained{};
  // With no allowed changes SDL converts to the wanted spec itself, so the callback always works
  // in 44100 Hz stereo 16-bit.
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (!id) {
    LogLine(FormatString("  InitDirectSound error: SDL_OpenAudioDevice returned %s", SDL_GetError()));
    // A failed open also stops the subsystem, so the next call starts from scratch.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device.subsystem = false;
    return E_FAIL;
  }
  device.id = id;

  // What the device under the conversion plays.
  SDL_AudioSpec native{};
  int channels = obtained.channels;
  // The channel count of the first output device is logged when SDL reports one; otherwise the
  // opened count is used.
  if (SDL_GetAudioDeviceSpec(0, 0, &native) == 0 && native.channels) channels = native.channels;
  const char* driver = SDL_GetCurrentAudioDriver();
  LogLine(" Sound device parameters:");
  LogLine(FormatString("  driver %s", driver ? driver : "unknown"));
  LogLine("  supports primary sound buffers with 16-bit samples");
  LogLine("  supports stereo primary buffers");
  // The logged range is the one fixed device rate.
  LogLine(FormatString("  supports sample rates from %u Hz to %u Hz", static_cast<unsigned>(kDeviceRate),
                       static_cast<unsigned>(kDeviceRate)));
  LogLine(GetSoundDeviceSpeakerConfig(channels));
  // The device opens paused; unpausing starts the mix callbacks.
  SDL_PauseAudioDevice(id, 0);
  return S_OK;
}

bool IsDirectSoundReady() { return TheDevice().id != 0; }

void ShutdownDirectSound() {
  Device& device = TheDevice();
  if (device.id) {
    // Closing waits for the audio thread to end.
    SDL_CloseAudioDevice(device.id);
    device.id = 0;
  }
  {
    std::lock_guard<std::mutex> lock(device.lock);
    device.streams.clear();
  }
  // The subsystem stops only after the device is closed and the list emptied.
  if (device.subsystem) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device.subsystem = false;
  }
}

// ---- stream buffers -----------------------------------------------------------------

// Turns a stream's own format into the device's.
struct DirectSoundStream::Converter {
  SDL_AudioStream* stream = nullptr;
  ~Converter() {
    if (stream) SDL_FreeAudioStream(stream);
  }
};

DirectSoundStream::DirectSoundStream() = default;

DirectSoundStream::~DirectSoundStream() {
  if (m_Attached) {
    Device& device = TheDevice();
    std::lock_guard<std::mutex> lock(device.lock);
    auto& list = device.streams;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  // The converter is held by raw pointer; deleting it frees its SDL audio stream.
  delete m_pConverter;
}

bool DirectSoundStream::CreateBuffer(const WAVEFORMATEX& format, DWORD bytes) {
  if (!IsDirectSoundReady()) return false;
  // Only 16-bit PCM is accepted, and the buffer must hold at least one block.
  if (format.wFormatTag != WAVE_FORMAT_PCM || format.wBitsPerSample != 16 || format.nChannels == 0 ||
      format.nBlockAlign == 0 || bytes < format.nBlockAlign) {
    return false;
  }
  Converter* converter = nullptr;
  // Only a format whose channels or rate differ from the device's gets a converter; a matching one
  // is copied straight into the mix.
  if (format.nChannels != kDeviceChannels || format.nSamplesPerSec != kDeviceRate) {
    converter = new Converter;
    converter->stream = SDL_NewAudioStream(AUDIO_S16SYS, format.nChannels,
                                           static_cast<int>(format.nSamplesPerSec), AUDIO_S16SYS,
                                           kDeviceChannels, kDeviceRate);
    if (!converter->stream) {
      delete converter;
      return false;
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Format = format;
    // Rounded down to whole blocks: 1001 bytes with a block of 4 becomes 1000, so frames stay
    // whole across the ring's seam.
    bytes -= bytes % format.nBlockAlign;
    m_Buffer.assign(bytes, 0);
    m_BufferSize = bytes;
    // Recreating the buffer drops all queued data and the old converter.
    m_Written = m_Played = 0;
    delete m_pConverter;
    m_pConverter = converter;
    // State 1 is a buffer that is ready but not playing; 2 is playing, as IsPlaying reads it.
    m_State = 1;
  }
  // A stream joins the device list only once, however often CreateBuffer runs.
  if (!m_Attached) {
    Device& device = TheDevice();
    std::lock_guard<std::mutex> lock(device.lock);
    device.streams.push_back(this);
    m_Attached = true;
  }
  return true;
}

bool DirectSoundStream::HasBuffer() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_BufferSize != 0;
}

DWORD DirectSoundStream::AvailableLocked() const {
  // Written minus played is the queued amount and never exceeds the size, since AddSoundData
  // refuses more: size 1000, written 2600 and played 1900 give 700 queued and 300 free.
  return static_cast<DWORD>(m_BufferSize - (m_Written - m_Played));
}

DWORD DirectSoundStream::GetAvailableSize() {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_BufferSize ? AvailableLocked() : 0;
}

DWORD DirectSoundStream::GetQueuedSize() {
  std::lock_guard<std::mutex> lock(m_Lock);
  return static_cast<DWORD>(m_Written - m_Played);
}

bool DirectSoundStream::AddSoundData(const void* data, DWORD length) {
  if (!data || !length) return false;
  std::lock_guard<std::mutex> lock(m_Lock);
  if (!m_BufferSize) return false;
  // Data that does not fit as a whole is refused, and nothing of it is written.
  if (AvailableLocked() < length) {
    LogLine("DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize");
    return false;
  }
  // Copies at the write position with wrap: with size 1000 and written 900, 300 bytes go 100 to
  // the end and 200 to the start; without a wrap the second copy is empty.
  const size_t at = static_cast<size_t>(m_Written % m_BufferSize);
  const size_t first = std::min<size_t>(length, m_BufferSize - at);
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::memcpy(m_Buffer.data() + at, bytes, first);
  std::memcpy(m_Buffer.data(), bytes + first, length - first);
  m_Written += length;
  return true;
}

bool DirectSoundStream::PlayLocked() {
  if (!m_BufferSize) {
    LogLine("DirectSoundStream == Can't play!");
    return false;
  }
  // Playing clears the end flag, which MixInto sets when the data runs out.
  m_Ended = false;
  m_State = 2;
  return true;
}

bool DirectSoundStream::Play() {
  std::lock_guard<std::mutex> lock(m_Lock);
  return PlayLocked();
}

bool DirectSoundStream::StopLocked() {
  // Only a playing buffer stops, and stopping drops the queued data and the converter's pending
  // samples.
  if (!m_BufferSize || m_State != 2) return false;
  m_Written = m_Played = 0;
  if (m_pConverter) SDL_AudioStreamClear(m_pConverter->stream);
  m_State = 1;
  return true;
}

bool DirectSoundStream::Stop() {
  std::lock_guard<std::mutex> lock(m_Lock);
  return StopLocked();
}

void DirectSoundStream::Discard() {
  std::lock_guard<std::mutex> lock(m_Lock);
  // The ring is emptied even when the buffer was not playing, which StopLocked alone does not do.
  StopLocked();
  m_Written = m_Played = 0;
  if (m_pConverter) SDL_AudioStreamClear(m_pConverter->stream);
}

bool DirectSoundStream::SetVolume(int percent) {
  std::lock_guard<std::mutex> lock(m_Lock);
  if (!m_BufferSize) return false;
  // While muted only the volume to restore changes.
  if (m_Muted) {
    m_SavedVolume = percent;
    return true;
  }
  m_Attenuation = VolumeToAttenuation(percent);
  return true;
}

int DirectSoundStream::GetVolume() {
  std::lock_guard<std::mutex> lock(m_Lock);
  if (!m_BufferSize) return 0;
  return AttenuationToVolume(m_Attenuation);
}

void DirectSoundStream::ToggleMute() {
  std::lock_guard<std::mutex> lock(m_Lock);
  if (!m_BufferSize) return;
  if (m_Muted) {
    m_Muted = false;
    m_Attenuation = VolumeToAttenuation(m_SavedVolume);
  } else {
    // The volume saved on mute is the rounded percent of the current attenuation.
    m_SavedVolume = AttenuationToVolume(m_Attenuation);
    m_Attenuation = kSilentAttenuation;
    m_Muted = true;
  }
}

bool DirectSoundStream::IsMuted() {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Muted;
}

bool DirectSoundStream::IsPlaying() {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_State == 2;
}

bool DirectSoundStream::HasEnded() {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Ended;
}

uint64_t DirectSoundStream::GetPlayedBytes() {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Played;
}

void DirectSoundStream::WaitForSpace(DWORD milliseconds) {
  std::unique_lock<std::mutex> lock(m_Lock);
  // Returns once the audio thread has played more, the state has changed, or the time has passed;
  // MixInto notifies after each mix.
  const uint64_t played = m_Played;
  const int state = m_State;
  m_Consumed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                      [&] { return m_Played != played || m_State != state; });
}

void DirectSoundStream::MixInto(int32_t* out, int frames) {
  std::unique_lock<std::mutex> lock(m_Lock);
  // A stopped or bufferless stream adds nothing to the mix.
  if (m_State != 2 || !m_BufferSize) return;
  const float gain = AttenuationGain(m_Attenuation);
  // At full volume samples are added unchanged, with no float multiply.
  const bool unity = m_Attenuation >= 0;
  const int values = frames * kDeviceChannels;
  int produced = 0;  // values written to out

  auto take = [&](uint8_t* to, size_t bytes) {
    // Copies bytes from the ring at the play position.
    const size_t at = static_cast<size_t>(m_Played % m_BufferSize);
    const size_t first = std::min<size_t>(bytes, m_BufferSize - at);
    std::memcpy(to, m_Buffer.data() + at, first);
    std::memcpy(to + first, m_Buffer.data(), bytes - first);
    m_Played += bytes;
  };
  auto add = [&](const int16_t* samples, int count) {
    for (int i = 0; i < count; ++i) {
      const int32_t v = unity ? samples[i] : static_cast<int32_t>(std::lrint(samples[i] * gain));
      out[produced + i] += v;
    }
    produced += count;
  };

  int16_t chunk[4096];
  if (!m_pConverter) {
    while (produced < values && m_Written > m_Played) {
      // Takes what is queued, at most the bytes the callback still needs (two per value) and at
      // most the 8192-byte chunk, in whole blocks.
      size_t bytes = std::min<uint64_t>(m_Written - m_Played, (values - produced) * 2);
      bytes = std::min(bytes, sizeof(chunk));
      bytes -= bytes % m_Format.nBlockAlign;
      // With less than one block queued, the rest waits for more data.
      if (!bytes) break;
      take(reinterpret_cast<uint8_t*>(chunk), bytes);
      add(chunk, static_cast<int>(bytes / 2));
    }
  } else {
    SDL_AudioStream* conv = m_pConverter->stream;
    while (produced < values) {
      const int ready = SDL_AudioStreamAvailable(conv);
      // Converted output is used first, in even byte counts so that only whole samples are added.
      if (ready >= 2) {
        const int want = std::min<int>((values - produced) * 2, sizeof(chunk));
        const int got = SDL_AudioStreamGet(conv, chunk, std::min(want, ready) & ~1);
        if (got <= 0) break;
        add(chunk, got / 2);
        continue;
      }
      if (m_Written > m_Played) {
        size_t bytes = std::min<uint64_t>(m_Written - m_Played, sizeof(chunk));
        bytes -= bytes % m_Format.nBlockAlign;
        if (!bytes) break;
        take(reinterpret_cast<uint8_t*>(chunk), bytes);
        // Ring data feeds the converter; once the ring is empty a flush makes the converter
        // release the samples it still holds.
        SDL_AudioStreamPut(conv, chunk, static_cast<int>(bytes));
        if (m_Written == m_Played) SDL_AudioStreamFlush(conv);
        continue;
      }
      break;
    }
  }
  // Everything written has been played: playback stops here, at the exact
  // end of the data.
  const bool drained = m_Written == m_Played &&
                       (!m_pConverter || SDL_AudioStreamAvailable(m_pConverter->stream) < 2);
  if (drained) {
    m_Ended = true;
    // StopLocked zeroes the counts, so after an end GetQueuedSize reads 0 until new data is
    // written.
    StopLocked();
  }
  // The notify comes after unlocking, so a woken WaitForSpace can take the lock at once.
  lock.unlock();
  m_Consumed.notify_all();
}
