/*
 * Plays an Ogg Vorbis track held whole in memory. The decoder copies the compressed data into its
 * own vector and gives libvorbisfile stdio-style callbacks over it. The stream owns one decoder,
 * one DirectSoundStream ring and a worker thread that decodes 40960-byte chunks into that ring.
 * Every piece of stream state is guarded by m_Lock, which the public calls and the worker share.
 * Init must run before Play, because Play refuses kCreated and FillLocked fails without a chunk
 * buffer; Open supplies the reader and the sound buffer. A track that does not loop ends with 0.1
 * s of silence and passes through kDraining before it becomes kStopped.
 */
#include "app/sound/OggStream.h"

#include "Engine/util/Log.h"
#include "shared/Format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// ---- the memory source ---------------------------------------------------------------

size_t OggMemoryRead(void* destination, size_t elementSize, size_t count, void* source) {
  auto* s = static_cast<OggMemorySource*>(source);
  // Nothing is read past the end, for a zero element size, or without a source; 0 is the stdio
  // answer for end of file.
  if (!s || !elementSize || s->position >= s->size) return 0;
  // Only whole elements count: with size 10, position 7, elementSize 2 and count 5, (10 - 7) / 2
  // gives one element, so two bytes are copied and the odd byte stays unread.
  const size_t elements = std::min(count, (s->size - s->position) / elementSize);
  const size_t bytes = elements * elementSize;
  std::memcpy(destination, s->data + s->position, bytes);
  s->position += bytes;
  return elements;
}

int OggMemorySeek(void* source, ogg_int64_t offset, int whence) {
  auto* s = static_cast<OggMemorySource*>(source);
  if (!s) return -1;
  ogg_int64_t base;
  switch (whence) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = static_cast<ogg_int64_t>(s->position);
      break;
    case SEEK_END:
      base = static_cast<ogg_int64_t>(s->size);
      break;
    default:
      return -1;
  }
  const ogg_int64_t to = base + offset;
  // The target must lie within 0..size, where size itself is allowed as for a file at its end; a
  // refused seek leaves the position unchanged.
  if (to < 0 || to > static_cast<ogg_int64_t>(s->size)) return -1;
  s->position = static_cast<size_t>(to);
  return 0;
}

// The data belongs to the decoder object, so closing has nothing to free.
int OggMemoryClose(void*) { return 0; }

long OggMemoryTell(void* source) {
  auto* s = static_cast<OggMemorySource*>(source);
  return s ? static_cast<long>(s->position) : -1;
}

// ---- the decoder ---------------------------------------------------------------------

COggSoundRead::COggSoundRead() = default;

COggSoundRead::~COggSoundRead() { Close(); }

HRESULT COggSoundRead::Open(const Ogre::DataStreamPtr& stream) {
  // Clears any earlier decoder first, so a second Open does not leave the old decoder state
  // behind.
  Close();
  m_Data.clear();
  if (stream) {
    const size_t size = stream->size();
    if (size) {
      m_Data.resize(size);
      // The vector shrinks to what the read really delivered.
      m_Data.resize(stream->read(m_Data.data(), size));
    }
    // Streams that do not know their size are read to their end.
    unsigned char block[65536];
    // This loop also runs after a sized read and appends whatever the stream still has.
    while (!stream->eof()) {
      const size_t got = stream->read(block, sizeof(block));
      if (!got) break;
      m_Data.insert(m_Data.end(), block, block + got);
    }
  }
  // The source points into m_Data, so m_Data must stay unchanged while the decoder is open.
  m_Source = {m_Data.data(), m_Data.size(), 0};
  const ov_callbacks callbacks = {OggMemoryRead, OggMemorySeek, OggMemoryClose, OggMemoryTell};
  const int result = ov_open_callbacks(&m_Source, &m_Decoder, nullptr, 0, callbacks);
  if (result < 0) {
    LogLine(FormatString("  COggSoundRead::Open error: ov_open_callbacks returned %i", result));
    return E_FAIL;
  }
  m_Opened = true;
  const vorbis_info* info = ov_info(&m_Decoder, -1);
  m_Format = {};
  // The output is always 16-bit PCM with the file's channel count and rate: stereo at 44100 Hz
  // gives a 4-byte block and 176400 bytes a second.
  m_Format.wFormatTag = WAVE_FORMAT_PCM;
  m_Format.nChannels = static_cast<WORD>(info->channels);
  m_Format.nSamplesPerSec = static_cast<DWORD>(info->rate);
  m_Format.wBitsPerSample = 16;
  m_Format.nBlockAlign = static_cast<WORD>(info->channels * 2);
  m_Format.nAvgBytesPerSec = m_Format.nBlockAlign * m_Format.nSamplesPerSec;
  m_Format.cbSize = 0;
  const ogg_int64_t total = ov_pcm_total(&m_Decoder, -1);
  // ov_pcm_total counts samples per channel, so the byte size is samples times block; an unknown
  // total gives 0.
  m_Size = total > 0 ? static_cast<DWORD>(total * m_Format.nBlockAlign) : 0;
  return S_OK;
}

HRESULT COggSoundRead::Read(DWORD size, BYTE* buffer, DWORD* read) {
  *read = 0;
  if (!m_Opened) return E_FAIL;
  while (*read < size) {
    int section = 0;
    // Each ov_read call asks for at most 4096 bytes; the arguments request little-endian, 2-byte,
    // signed samples.
    const int want = static_cast<int>(std::min<DWORD>(size - *read, 4096));
    const long got =
        ov_read(&m_Decoder, reinterpret_cast<char*>(buffer + *read), want, 0, 2, 1, &section);
    // 0 is the end of the track, so the caller gets the bytes so far with S_OK and a short read
    // marks the end.
    if (got == 0) break;
    if (got < 0) {
      LogLine("  COggSoundRead::Read error: error in the stream");
      return E_FAIL;
    }
    *read += static_cast<DWORD>(got);
  }
  return S_OK;
}

HRESULT COggSoundRead::Reset() {
  if (!m_Opened) return E_FAIL;
  m_Source.position = 0;
  return ov_pcm_seek(&m_Decoder, 0) == 0 ? S_OK : E_FAIL;
}

void COggSoundRead::Close() {
  // Only an opened decoder is cleared, so Close can run twice and again from the destructor.
  if (m_Opened) ov_clear(&m_Decoder);
  m_Opened = false;
}

DWORD COggSoundRead::GetRemaining() {
  if (!m_Opened) return 0;
  const ogg_int64_t total = ov_pcm_total(&m_Decoder, -1);
  const ogg_int64_t at = ov_pcm_tell(&m_Decoder);
  // This gives the samples per channel still to decode. A negative tell, or a position at or past
  // the total, gives 0, which FillLocked takes as the end.
  return total > at && at >= 0 ? static_cast<DWORD>(total - at) : 0;
}

// ---- the stream ----------------------------------------------------------------------

COggStream::COggStream() = default;

COggStream::~COggStream() {
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // Quit is set and the sound stopped under the lock so the worker sees both. The worker may be
    // inside WaitForSpace without the lock; it leaves at most 10 ms later.
    m_Quit = true;
    if (m_pSound) m_pSound->Stop();
    m_State = kCreated;
  }
  m_Wake.notify_all();
  // The worker is joined before the reader is closed, so it never decodes from a closed reader.
  if (m_Worker.joinable()) m_Worker.join();
  if (m_pReader) m_pReader->Close();
}

bool COggStream::Init() {
  std::lock_guard<std::mutex> lock(m_Lock);
  // Each decode lands in the chunk; FillLocked fails while it is empty.
  m_Chunk.assign(kChunkBytes, 0);
  m_State = kStopped;
  // Only one worker is started, even when Init runs again.
  if (!m_Worker.joinable()) m_Worker = std::thread(&COggStream::Run, this);
  return true;
}

bool COggStream::Open(const Ogre::DataStreamPtr& stream) {
  std::lock_guard<std::mutex> lock(m_Lock);
  auto reader = std::make_unique<COggSoundRead>();
  const HRESULT hr = reader->Open(stream);
  if (hr < 0) {
    LogLine(FormatString("m_pOggStream->Open FAILED: %x", static_cast<unsigned>(hr)));
    return false;
  }
  const WAVEFORMATEX format = reader->GetFormat();
  // The new reader replaces the old one even when the sound buffer below cannot be made.
  m_pReader = std::move(reader);
  m_pSound = std::make_unique<DirectSoundStream>();
  if (!IsDirectSoundReady()) return false;
  // The buffer holds three seconds: stereo 16-bit at 44100 Hz gives 3 * 176400 = 529200 bytes.
  if (!m_pSound->CreateBuffer(format, 3 * format.nAvgBytesPerSec)) {
    LogLine(FormatString("pDirectSound->CreateSoundBuffer FAILED: %x", static_cast<unsigned>(E_FAIL)));
    return false;
  }
  return true;
}

bool COggStream::Play(bool loop) {
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_pReader || !m_pSound || m_State == kCreated) return false;
    // A track that is already playing is stopped and rewound first.
    if (m_State == kPlayingOnce || m_State == kDraining || m_State == kPlayingLooped) ResetLocked();
    m_pSound->Discard();
    m_pReader->Reset();
    m_State = loop ? kPlayingLooped : kPlayingOnce;
    // Two chunks, 81920 bytes, are queued before the buffer starts, so playback begins with data
    // ready.
    FillLocked();
    FillLocked();
    m_pSound->Play();
  }
  // Wakes the worker, which sleeps while the state is not a playing one.
  m_Wake.notify_all();
  return true;
}

bool COggStream::ResetLocked() {
  // Whatever was queued (also after the buffer stopped by itself) goes.
  if (m_pSound) m_pSound->Discard();
  if (m_pReader) {
    const HRESULT hr = m_pReader->Reset();
    if (hr < 0) LogLine(FormatString("m_pOggStream->Reset FAILED: %x", static_cast<unsigned>(hr)));
  }
  // A stream that Init has not prepared stays in kCreated.
  if (m_State != kCreated) m_State = kStopped;
  return true;
}

bool COggStream::Reset() {
  std::lock_guard<std::mutex> lock(m_Lock);
  return ResetLocked();
}

bool COggStream::IsPlaying() {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_State == kPlayingOnce || m_State == kDraining || m_State == kPlayingLooped;
}

int COggStream::GetState() {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_State;
}

COggStream::Fill COggStream::FillBuffer() {
  std::lock_guard<std::mutex> lock(m_Lock);
  return FillLocked();
}

void COggStream::AddSilence() {
  const WAVEFORMATEX& format = m_pSound->GetFormat();
  DWORD bytes = static_cast<DWORD>(format.nAvgBytesPerSec * 0.1);
  // The silence is 0.1 s in whole blocks: 44100 Hz stereo gives 17640 bytes, and 22050 Hz mono
  // gives 4410.
  if (format.nBlockAlign) bytes -= bytes % format.nBlockAlign;
  std::vector<BYTE> silence(bytes, 0);
  m_pSound->AddSoundData(silence.data(), bytes);
}

COggStream::Fill COggStream::FillLocked() {
  if (!m_pReader || !m_pSound || m_Chunk.empty()) return Fill::kFailed;
  // A whole chunk must fit, so nothing is decoded while less than 40960 bytes are free.
  if (m_pSound->GetAvailableSize() < kChunkBytes) return Fill::kNoRoom;
  if (m_pReader->GetRemaining() == 0) {
    if (m_State != kPlayingLooped) {
      // A track that plays once gets the silence only once and afterwards reports no room;
      // kDraining also ends the worker's refilling.
      if (m_State == kDraining) return Fill::kNoRoom;  // the silence is written once
      AddSilence();
      m_State = kDraining;
      return Fill::kFilled;
    }
    // A looped track rewinds here, so the next chunk carries on from the first sample.
    m_pReader->Reset();
  }
  DWORD read = 0;
  const HRESULT hr = m_pReader->Read(kChunkBytes, m_Chunk.data(), &read);
  if (hr < 0) {
    LogLine(FormatString("m_pOggStream->Read FAILED: %x", static_cast<unsigned>(hr)));
    return Fill::kFailed;
  }
  // An empty read counts as a failure toward the worker's count of failures in a row.
  if (!read) return Fill::kFailed;
  return m_pSound->AddSoundData(m_Chunk.data(), read) ? Fill::kFilled : Fill::kFailed;
}

void COggStream::RestartIfDry() {
  // Only a buffer that stopped itself at the end of its data is restarted. Its counts are zero
  // after that stop, so it restarts once more than 81920 bytes are queued again, or once anything
  // is queued while draining, so that the closing silence still plays.
  if (m_pSound->IsPlaying() || !m_pSound->HasEnded()) return;
  const DWORD queued = m_pSound->GetQueuedSize();
  if (queued > kRefillBytes || (m_State == kDraining && queued > 0)) m_pSound->Play();
}

void COggStream::Run() {
  // Failures in a row; a success starts the count again.
  int fails = 0;
  std::unique_lock<std::mutex> lock(m_Lock);
  while (!m_Quit) {
    // Outside the playing states the worker sleeps until Play or the destructor wakes it.
    if (m_State != kPlayingOnce && m_State != kDraining && m_State != kPlayingLooped) {
      fails = 0;
      m_Wake.wait(lock, [&] {
        return m_Quit || m_State == kPlayingOnce || m_State == kDraining ||
               m_State == kPlayingLooped;
      });
      continue;
    }
    if (m_State == kPlayingOnce || m_State == kPlayingLooped) {
      // Refills while more than 81920 bytes are free, the state still plays, and fewer than ten
      // failures came in a row; a draining stream gets no refill.
      while (fails < 10 && m_pSound->GetAvailableSize() > kRefillBytes &&
             (m_State == kPlayingOnce || m_State == kPlayingLooped)) {
        const Fill result = FillLocked();
        if (result == Fill::kFailed) {
          ++fails;
        } else {
          fails = 0;
        }
        RestartIfDry();
        // No room means the free space is now under one chunk.
        if (result == Fill::kNoRoom) break;
      }
      // Ten failures in a row stop and rewind the stream; with kStopped the worker goes back to
      // sleep.
      if (fails >= 10) {
        LogLine("OggStream::Run NumFails >= 10");
        ResetLocked();
        continue;
      }
    }
    // Until the device has taken some data, or a short while.
    DirectSoundStream* sound = m_pSound.get();
    // The stream lock is released during the wait so Play, Reset and the other calls are not held
    // up.
    lock.unlock();
    sound->WaitForSpace(10);
    lock.lock();
    // The destructor may have set quit during the wait.
    if (m_Quit) break;
    if ((m_State == kPlayingOnce || m_State == kDraining || m_State == kPlayingLooped) &&
        !m_pSound->IsPlaying()) {
      // A buffer that is not playing and has not ended was stopped through its own Stop or
      // Discard, so the track counts as stopped.
      if (!m_pSound->HasEnded()) {
        m_State = kStopped;  // stopped from outside
      } else {
        // A buffer that ran dry in mid-track restarts once enough data is queued.
        RestartIfDry();
        // The end of a track that does not loop: the closing silence has
        // played too.
        if (!m_pSound->IsPlaying() && m_State == kDraining && m_pSound->GetQueuedSize() == 0) {
          m_State = kStopped;
        }
      }
    }
  }
}
