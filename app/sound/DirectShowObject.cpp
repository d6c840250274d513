/*
 * Plays an audio file through a GStreamer playbin. Its audio sink converts everything to 16-bit
 * interleaved stereo at 44100 Hz and hands it to an appsink, from which a worker thread copies
 * samples into a DirectSoundStream. m_State is 0 before Open, 1 when opened or stopped, and 2
 * while playing; Open, RenderFile and Play must come in that order. Play, Stop and the worker
 * share m_State, m_Loop and m_Generation under m_Lock, and each stop or start bumps m_Generation
 * so the worker drops samples decoded before it. The worker also handles the end of the file,
 * rewinding or stopping once the device has played everything it holds.
 */
#include "app/sound/DirectShowObject.h"

#include "Engine/util/Log.h"
#include "shared/Format.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <vector>

namespace {

// The media framework is started once per process.
bool StartMediaFramework() {
  // The lambda runs only on the first call, so a failed start is logged once and every later Open
  // fails without a retry.
  static const bool started = [] {
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
      LogLine(FormatString("Media framework start FAILED: %s", error ? error->message : "unknown"));
      if (error) g_error_free(error);
      return false;
    }
    return true;
  }();
  return started;
}

// The decoded audio as the device plays it.
constexpr char kSinkDescription[] =
    "audioconvert dithering=none ! audioresample ! "
    "capsfilter caps=audio/x-raw,format=S16LE,rate=44100,channels=2,layout=interleaved ! "
    "appsink name=sink sync=false max-buffers=8";
// playbin's "flags": audio only, so media with pictures opens no window.
constexpr guint kPlayAudioOnly = 0x2;
constexpr GstClockTime kPullTimeout = 20 * GST_MSECOND;

}  // namespace

DirectShowObject::DirectShowObject() = default;

DirectShowObject::~DirectShowObject() {
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // m_Quit and the stop are set together under the lock, and the notify below wakes a worker
    // that waits for a play.
    m_Quit = true;
    if (m_State == 2) StopLocked();
  }
  m_Wake.notify_all();
  // The worker is joined before the pipeline and sink are released, since it pulls from m_pSink
  // until it leaves.
  if (m_Worker.joinable()) m_Worker.join();
  if (m_pPipeline) {
    gst_element_set_state(m_pPipeline, GST_STATE_NULL);
    if (m_pSink) gst_object_unref(m_pSink);
    gst_object_unref(m_pPipeline);
  }
  m_State = 0;
}

bool DirectShowObject::Open() {
  if (m_State != 0) return true;
  if (!StartMediaFramework()) return false;
  GstElement* pipeline = gst_element_factory_make("playbin", nullptr);
  if (!pipeline) {
    LogLine(FormatString("CoCreateInstance(CLSID_FilterGraph) FAILED: %x\n",
                         static_cast<unsigned>(E_FAIL)));
    return false;
  }
  GError* error = nullptr;
  // TRUE adds ghost pads for the bin's unlinked pads, so playbin can link its audio to the bin as
  // one sink element.
  GstElement* bin = gst_parse_bin_from_description(kSinkDescription, TRUE, &error);
  if (!bin) {
    LogLine(FormatString("Media sink creation FAILED: %s\n", error ? error->message : "unknown"));
    if (error) g_error_free(error);
    gst_object_unref(pipeline);
    return false;
  }
  // gst_bin_get_by_name returns its own reference, which the destructor releases.
  m_pSink = gst_bin_get_by_name(GST_BIN(bin), "sink");
  g_object_set(pipeline, "audio-sink", bin, "flags", kPlayAudioOnly, nullptr);
  m_pPipeline = pipeline;
  m_State = 1;
  return true;
}

bool DirectShowObject::RenderFile(const std::string& path) {
  if (!m_pPipeline) return false;
  GError* error = nullptr;
  // gst_filename_to_uri also turns a relative path into an absolute file URI.
  gchar* uri = gst_filename_to_uri(path.c_str(), &error);
  if (!uri) {
    if (error) g_error_free(error);
    LogLine(FormatString("m_pGraphBuilder->RenderFile FAILED: %x\n", static_cast<unsigned>(E_FAIL)));
    return false;
  }
  g_object_set(m_pPipeline, "uri", uri, nullptr);
  g_free(uri);
  // Prepared when it reaches the paused state: the file is found, its audio
  // decodes and the first data waits in the sink.
  bool ready = gst_element_set_state(m_pPipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
  if (ready) {
    GstState state = GST_STATE_NULL;
    // Waits up to 10 seconds for preroll; a change still pending after that counts as a failure.
    ready = gst_element_get_state(m_pPipeline, &state, nullptr, 10 * GST_SECOND) ==
                GST_STATE_CHANGE_SUCCESS &&
            state == GST_STATE_PAUSED;
  }
  if (ready) {
    // A file without audio has no sink caps after preroll.
    GstPad* pad = gst_element_get_static_pad(m_pSink, "sink");
    GstCaps* caps = pad ? gst_pad_get_current_caps(pad) : nullptr;
    ready = caps != nullptr;
    if (caps) gst_caps_unref(caps);
    if (pad) gst_object_unref(pad);
  }
  if (!ready) {
    // On any failure the pipeline goes back to NULL, so a later RenderFile starts from a clean
    // state.
    gst_element_set_state(m_pPipeline, GST_STATE_NULL);
    LogLine(FormatString("m_pGraphBuilder->RenderFile FAILED: %x\n", static_cast<unsigned>(E_FAIL)));
    return false;
  }
  // The format matches kSinkDescription: 2 channels of 16 bits make 4 bytes a frame, 44100 × 4 =
  // 176400 bytes a second, and the buffer below holds 529200 bytes, three seconds.
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  m_pSound = std::make_unique<DirectSoundStream>();
  if (!m_pSound->CreateBuffer(format, 3 * format.nAvgBytesPerSec)) {
    gst_element_set_state(m_pPipeline, GST_STATE_NULL);
    LogLine(FormatString("pDirectSound->CreateSoundBuffer FAILED: %x", static_cast<unsigned>(E_FAIL)));
    return false;
  }
  // The worker starts once per object and sleeps until Play sets state 2.
  if (!m_Worker.joinable()) m_Worker = std::thread(&DirectShowObject::Run, this);
  return true;
}

bool DirectShowObject::Play(bool loop) {
  std::lock_guard<std::mutex> lock(m_Lock);
  if (!m_pPipeline || !m_pSound || m_State == 0) return false;
  // Stopping first puts the pipeline into READY, so a Play during playback restarts the file from
  // the beginning instead of going on.
  if (m_State == 2) StopLocked();
  if (gst_element_set_state(m_pPipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    LogLine(FormatString("m_pMediaControl->Run FAILED: %x\n", static_cast<unsigned>(E_FAIL)));
    return false;
  }
  m_Loop = loop;
  m_State = 2;
  // A new generation makes the worker drop pending data and reset its end tracking before it feeds
  // the device again.
  ++m_Generation;
  m_Wake.notify_all();
  return true;
}

bool DirectShowObject::RewindLocked() {
  if (!m_pPipeline) return false;
  // A flushing seek to 0 discards data already under way in the pipeline; a failure is only logged
  // and the result stays true.
  if (!gst_element_seek_simple(m_pPipeline, GST_FORMAT_TIME,
                               static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                               0)) {
    LogLine(FormatString("m_pMediaPosition->put_CurrentPosition FAILED: %x\n",
                         static_cast<unsigned>(E_FAIL)));
  }
  return true;
}

bool DirectShowObject::Rewind() {
  std::lock_guard<std::mutex> lock(m_Lock);
  return RewindLocked();
}

bool DirectShowObject::StopLocked() {
  if (!m_pPipeline) return false;
  // In state 1 nothing plays, so there is nothing to undo and the call succeeds.
  if (m_State == 1) return true;
  // Back to the ready state: the next play starts at the beginning with
  // nothing left of this one (its data, its end).
  if (gst_element_set_state(m_pPipeline, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
    LogLine(FormatString("m_pMediaControl->Stop FAILED: %x\n", static_cast<unsigned>(E_FAIL)));
    return false;
  }
  ++m_Generation;
  // Discarding the device's queued data silences the stopped play at once instead of letting up to
  // three seconds run out.
  if (m_pSound) m_pSound->Discard();
  m_State = 1;
  return true;
}

bool DirectShowObject::Stop() {
  std::lock_guard<std::mutex> lock(m_Lock);
  return StopLocked();
}

bool DirectShowObject::SetVolume(int percent) { return m_pSound && m_pSound->SetVolume(percent); }

int DirectShowObject::GetVolume() { return m_pSound ? m_pSound->GetVolume() : 0; }

void DirectShowObject::ToggleMute() {
  if (m_pSound) m_pSound->ToggleMute();
}

bool DirectShowObject::IsMuted() { return m_pSound && m_pSound->IsMuted(); }

bool DirectShowObject::IsPlaying() {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_State == 2;
}

int DirectShowObject::GetState() {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_State;
}

void DirectShowObject::Run() {
  std::vector<uint8_t> pending;
  unsigned generation = 0;
  // The end counts only after data of this play (or round): an end seen
  // before that belongs to the previous one.
  bool gotData = false;
  // The lock is held except while waiting on the device or the sink, so Play and Stop can change
  // the state between those waits.
  std::unique_lock<std::mutex> lock(m_Lock);
  while (!m_Quit) {
    if (m_State != 2) {
      m_Wake.wait(lock, [&] { return m_Quit || m_State == 2; });
      continue;
    }
    // Any start or stop since the last round clears the leftover bytes and forgets that data was
    // seen.
    if (generation != m_Generation) {
      pending.clear();
      generation = m_Generation;
      gotData = false;
    }
    DirectSoundStream* sound = m_pSound.get();
    if (!pending.empty()) {
      // Writes what fits; the device is started whenever it holds data and
      // is not playing (at the start, and after it ran dry).
      const DWORD room = sound->GetAvailableSize() & ~3u;
      const DWORD bytes = std::min<DWORD>(room, static_cast<DWORD>(pending.size()));
      if (bytes && sound->AddSoundData(pending.data(), bytes)) {
        pending.erase(pending.begin(), pending.begin() + bytes);
      }
      if (!sound->IsPlaying() && sound->GetQueuedSize() > 0) sound->Play();
      if (!pending.empty()) {
        lock.unlock();
        sound->WaitForSpace(20);
        lock.lock();
      }
      continue;
    }
    lock.unlock();
    // The pull runs without the lock and gives up after 20 ms, so the loop keeps checking m_Quit
    // and generation changes.
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(m_pSink), kPullTimeout);
    lock.lock();
    if (sample) {
      // A sample pulled across a stop or restart belongs to the old play and is dropped unread.
      if (generation == m_Generation && m_State == 2) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
          pending.assign(map.data, map.data + map.size);
          gst_buffer_unmap(buffer, &map);
          gotData = true;
        }
      }
      gst_sample_unref(sample);
      continue;
    }
    // Without a sample, the loop pulls again unless this generation has had data and the sink
    // reports its end; a pull timeout while decoding goes on is the usual case.
    if (!gotData || generation != m_Generation || !gst_app_sink_is_eos(GST_APP_SINK(m_pSink))) {
      continue;
    }
    // The end of the file: once everything has played, start over or stop.
    if (sound->GetQueuedSize() > 0) {
      if (!sound->IsPlaying()) sound->Play();
      lock.unlock();
      sound->WaitForSpace(20);
      lock.lock();
      continue;
    }
    // The new generation restarts the next round with no pending data and gotData false, so the
    // end left by the finished pass is not taken for the end of the looped one.
    ++m_Generation;
    if (m_Loop) {
      RewindLocked();
    } else {
      StopLocked();
    }
  }
}
