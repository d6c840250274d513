/*
 * Plays a list of music tracks. Each track is backed by one of three players: a stream of a
 * dynamically loaded audio library, an Ogg stream, or a DirectShowObject. CMusicPlayer loads the
 * library with dlopen and binds its functions; a track uses the library when it is usable and
 * opens the stream, and falls back to one of the others otherwise. Playback runs as a queue of
 * commands: Play pushes volume, play and wait steps, and Update carries them out until a step must
 * wait. The caller therefore has to call Update repeatedly for a track's end to be noticed and the
 * next track to start. LoadPlaylist and AddPlaylistEntry build the list of file paths, shuffled
 * when asked.
 */
#include "app/sound/MusicPlayer.h"

#include "Engine/util/Log.h"
#include "platform/Random.h"
#include "shared/Format.h"

#include <dlfcn.h>

#include <sstream>

const char kBassLibraryName[] = "libbass.so";

namespace {

template <typename F>
void Bind(void* module, const char* name, F& function) {
  // dlsym gives null for a missing name, so an absent function leaves its pointer null for
  // BindBass to check.
  function = reinterpret_cast<F>(dlsym(module, name));
}

}  // namespace

// ---- tracks --------------------------------------------------------------------------

CMusicTrack::~CMusicTrack() {
  // Playback stops first, then the media and Ogg players are released, and only then is the
  // library stream freed.
  Stop();
  m_pMedia.reset();
  m_pOggStream.reset();
  if (m_BassStream && m_pPlayer->Bass().StreamFree) m_pPlayer->Bass().StreamFree(m_BassStream);
}

void CMusicTrack::Play(bool loop) {
  if (m_pMedia) {
    m_pMedia->Play(loop);
  } else if (m_pOggStream) {
    m_pOggStream->Play(loop);
  } else if (m_BassStream) {
    const BassLibrary& bass = m_pPlayer->Bass();
    bass.ChannelFlags(m_BassStream, loop ? BassLibrary::kSampleLoop : 0, BassLibrary::kSampleLoop);
    bass.ChannelPlay(m_BassStream, TRUE);
  }
}

void CMusicTrack::Stop() {
  if (m_pMedia) {
    m_pMedia->Stop();
  } else if (m_pOggStream) {
    m_pOggStream->Reset();
  } else if (m_BassStream) {
    m_pPlayer->Bass().ChannelStop(m_BassStream);
  }
}

void CMusicTrack::SetVolume(int percent) {
  m_Volume = percent;
  if (m_pMedia) {
    m_pMedia->SetVolume(percent);
  } else if (m_pOggStream) {
    if (DirectSoundStream* sound = m_pOggStream->GetSoundStream()) sound->SetVolume(percent);
  } else if (m_BassStream) {
    // The library's volume is one for all its tracks. Example: 150 is clamped to 100 and sent as
    // 10000, and -5 is sent as 0.
    const int clamped = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    m_pPlayer->SetBassVolume(static_cast<DWORD>(clamped * 100));
  }
}

bool CMusicTrack::IsPlaying() {
  if (m_pMedia) return m_pMedia->IsPlaying();
  if (m_pOggStream) return m_pOggStream->IsPlaying();
  if (m_BassStream) {
    return m_pPlayer->Bass().ChannelIsActive(m_BassStream) == BassLibrary::kActivePlaying;
  }
  return false;
}

// ---- the player ----------------------------------------------------------------------

CMusicPlayer::CMusicPlayer(const std::string& library) { BindBass(library); }

CMusicPlayer::~CMusicPlayer() {
  // The tracks' workers end with them; the library stays loaded.
  m_Tracks.clear();
}

void CMusicPlayer::BindBass(const std::string& library) {
  BassLibrary& b = m_Bass;
  b.module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!b.module) {
    LogLine("Loading bass library FAILED!");
    return;
  }
  Bind(b.module, "BASS_Init", b.Init);
  Bind(b.module, "BASS_Free", b.Free);
  Bind(b.module, "BASS_SetConfig", b.SetConfig);
  Bind(b.module, "BASS_GetConfig", b.GetConfig);
  Bind(b.module, "BASS_GetVersion", b.GetVersion);
  Bind(b.module, "BASS_StreamCreateFile", b.StreamCreateFile);
  Bind(b.module, "BASS_StreamFree", b.StreamFree);
  Bind(b.module, "BASS_ChannelPlay", b.ChannelPlay);
  Bind(b.module, "BASS_ChannelStop", b.ChannelStop);
  Bind(b.module, "BASS_ErrorGetCode", b.ErrorGetCode);
  Bind(b.module, "BASS_ChannelIsActive", b.ChannelIsActive);
  Bind(b.module, "BASS_ChannelFlags", b.ChannelFlags);
  Bind(b.module, "BASS_PluginLoad", b.PluginLoad);
  Bind(b.module, "BASS_ChannelGetPosition", b.ChannelGetPosition);
  Bind(b.module, "BASS_ChannelBytes2Seconds", b.ChannelBytes2Seconds);
  // PluginLoad is not required: without it the library is still used, only no plugins are loaded.
  const bool complete = b.Init && b.Free && b.SetConfig && b.GetConfig && b.GetVersion &&
                        b.StreamCreateFile && b.StreamFree && b.ChannelPlay && b.ChannelStop &&
                        b.ChannelIsActive && b.ChannelFlags && b.ChannelGetPosition &&
                        b.ChannelBytes2Seconds;
  if (!complete) {
    if (b.GetVersion) LogLine(FormatString("Can't use bass library %x", b.GetVersion()));
    return;
  }
  LogLine(FormatString("Using bass library %x", b.GetVersion()));
  // m_BassUsable is set only after Init succeeds, so when loading, binding or Init fails every
  // track falls back to the other players.
  if (!b.Init(-1, 44100, 0, nullptr, nullptr)) {
    LogLine(FormatString("Bass init FAILED with error: %d!", b.Error()));
    return;
  }
  m_BassUsable = true;
  if (!b.PluginLoad) {
    LogLine("Bass: no BASS_PluginLoad function found!");
    return;
  }
  for (const char* plugin : {"libbasswma.so", "libbassmidi.so", "libbassflac.so", "libbass_aac.so"}) {
    // A plugin that fails to load is logged and skipped; the rest are still tried.
    if (!b.PluginLoad(plugin, 0)) {
      LogLine(FormatString("Bass: FAILED to load %s with error: %d!", plugin, b.Error()));
    }
  }
}

void CMusicPlayer::SetBassVolume(DWORD volume) {
  if (m_BassMuted) {
    // While muted the volume is only remembered, and ToggleMute applies it when unmuting.
    m_SavedBassVolume = volume;
  } else if (m_BassUsable) {
    m_Bass.SetConfig(BassLibrary::kConfigStreamVolume, volume);
  }
}

bool CMusicPlayer::AddTrack(const Ogre::DataStreamPtr& stream) {
  auto track = std::make_unique<CMusicTrack>(this);
  if (m_BassUsable && stream) {
    // The whole stream is read into memory and the buffer is shrunk to the bytes actually read; it
    // is kept in m_MemoryFiles, so the memory the handle was made over lives as long as the
    // player.
    auto memory = std::make_unique<std::vector<char>>(stream->size());
    memory->resize(stream->read(memory->data(), memory->size()));
    // Rewinding lets the Ogg fallback read the same stream from its start if the library refuses
    // it.
    stream->seek(0);
    const DWORD handle =
        m_Bass.StreamCreateFile(TRUE, memory->data(), 0, memory->size(), 0);
    if (handle) {
      track->m_BassStream = handle;
      m_MemoryFiles.push_back(std::move(memory));
    } else {
      LogLine(FormatString("BASS_StreamCreateFile FAILED with error: %d!", m_Bass.Error()));
    }
  }
  if (!track->m_BassStream) {
    auto ogg = std::make_unique<COggStream>();
    // When neither player takes the stream, the track is dropped and nothing is added.
    if (!ogg->Init() || !ogg->Open(stream)) return false;
    track->m_pOggStream = std::move(ogg);
  }
  // New tracks start silent; the queued volume steps set their loudness when they play.
  track->SetVolume(0);
  m_Tracks.push_back(std::move(track));
  return true;
}

bool CMusicPlayer::AddTrackFile(const std::string& path, TrackKind kind) {
  auto track = std::make_unique<CMusicTrack>(this);
  if (m_BassUsable) {
    const DWORD handle = m_Bass.StreamCreateFile(FALSE, path.c_str(), 0, 0, 0);
    if (handle) {
      track->m_BassStream = handle;
      track->SetVolume(0);
      m_Tracks.push_back(std::move(track));
      return true;
    }
    LogLine(FormatString("BASS_StreamCreateFile FAILED with error: %d!", m_Bass.Error()));
  }
  // Only kOther files may fall back to the media framework; other kinds fail when the library
  // cannot open them.
  if (kind != TrackKind::kOther) return false;
  auto media = std::make_unique<DirectShowObject>();
  if (!media->Open() || !media->RenderFile(path)) return false;
  track->m_pMedia = std::move(media);
  track->SetVolume(0);
  m_Tracks.push_back(std::move(track));
  return true;
}

CMusicTrack* CMusicPlayer::GetCurrentTrack() {
  if (m_Current < 0 || m_Current >= static_cast<int>(m_Tracks.size())) return nullptr;
  return m_Tracks[m_Current].get();
}

void CMusicPlayer::Push(int command, bool flush) {
  m_Queue.push_back({command, flush});
  if (flush) {
    // Everything not carried out yet goes, up to the marker itself.
    while (!m_Queue.empty() && !m_Queue.front().flush) m_Queue.erase(m_Queue.begin());
    // m_Flushing makes Update take the marker even while waiting for a track's end, so a new Play
    // interrupts the current one.
    m_Flushing = true;
  }
}

void CMusicPlayer::Play(bool loop) {
  if (m_Tracks.empty()) {
    Update();
    return;
  }
  // The first Play starts with track 0; later ones go on from m_Next, which kAdvance moves
  // forward.
  if (m_Next == -1) m_Next = 0;
  m_Loop = loop;
  Push(kIdle, true);
  Push(kStartVolume);
  Push(loop ? kPlayLooped : kPlayOnce);
  Push(kFullVolume);
  // A looped play has no end to wait for, so its sequence ends once it reaches full volume.
  if (!loop) {
    Push(kWaitForEnd);
    Push(kStop);
    Push(kAdvance);
  }
  Update();
}

void CMusicPlayer::Stop() {
  // Only a play that waits for its end is stopped; a looped play never enters kWaitForEnd and is
  // not affected.
  if (m_State != kWaitForEnd) return;
  Push(kIdle, true);
  Push(kStop);
  Update();
}

bool CMusicPlayer::Execute(int command) {
  CMusicTrack* current = GetCurrentTrack();
  switch (command) {
    case kStop:
      if (current) current->Stop();
      m_Current = -1;
      m_State = kIdle;
      break;
    case kPlayOnce:
    case kPlayLooped:
      // The current track becomes m_Next; an index out of range leaves no current track, and
      // nothing plays.
      m_Current = m_Next;
      if (CMusicTrack* t = GetCurrentTrack()) t->Play(command == kPlayLooped);
      m_State = kIdle;
      break;
    case kStartVolume:
      if (current) current->SetVolume(m_StartVolume);
      m_State = kIdle;
      break;
    case kFullVolume:
      if (current) current->SetVolume(m_Volume);
      m_State = kIdle;
      break;
    case kAdvance:
      // Wraps round: with 3 tracks, an m_Next of 2 becomes 0.
      m_Next = m_Next + 1 >= static_cast<int>(m_Tracks.size()) ? 0 : m_Next + 1;
      m_State = kIdle;
      if (m_Queue.empty()) {
        // The next track's sequence has run as far as it can already.
        Play(m_Loop);
        return true;
      }
      break;
    // kWaitForEnd and the kIdle marker do nothing here; Update has already made the command the
    // state, so kWaitForEnd stays the state until the track stops.
    default:
      break;
  }
  return false;
}

void CMusicPlayer::Update() {
  // Before the first Play there is no sequence to run.
  if (m_Next == -1) return;
  for (;;) {
    if (!m_Flushing) {
      if (m_State != kIdle) {
        if (m_State == kWaitForEnd) {
          CMusicTrack* current = GetCurrentTrack();
          // A finished track frees the state, but this call still returns; the next Update carries
          // out kStop and kAdvance.
          if (!current || !current->IsPlaying()) m_State = kIdle;
        }
        return;
      }
      if (m_Queue.empty()) return;
    }
    // Example after Play(false): the marker, kStartVolume, kPlayOnce and kFullVolume run in one
    // call, then kWaitForEnd leaves m_State waiting and the call returns.
    const Queued head = m_Queue.front();
    m_Queue.erase(m_Queue.begin());
    // A flush marker next in line is taken on the next round whatever the state.
    m_Flushing = !m_Queue.empty() && m_Queue.front().flush;
    m_State = head.command;
    // After starting the next track's sequence this call is done, also
    // when that track ended at once (or never started): the following one
    // waits for the next call, so a list of tracks that cannot play never
    // holds the caller.
    if (Execute(head.command)) return;
  }
}

void CMusicPlayer::ToggleMute() {
  bool bass = false;
  for (auto& track : m_Tracks) {
    if (track->m_pMedia) {
      track->m_pMedia->ToggleMute();
    } else if (track->m_pOggStream) {
      if (DirectSoundStream* sound = track->m_pOggStream->GetSoundStream()) sound->ToggleMute();
    } else if (track->m_BassStream) {
      bass = true;
    }
  }
  // The library's volume is one for all its tracks: it is saved and
  // restored once, never per track.
  if (bass && m_BassUsable) {
    if (m_BassMuted) {
      m_BassMuted = false;
      m_Bass.SetConfig(BassLibrary::kConfigStreamVolume, m_SavedBassVolume);
    } else {
      m_SavedBassVolume = m_Bass.GetConfig(BassLibrary::kConfigStreamVolume);
      m_Bass.SetConfig(BassLibrary::kConfigStreamVolume, 0);
      m_BassMuted = true;
    }
  }
}

// ---- the playlist --------------------------------------------------------------------

void AddPlaylistEntry(std::vector<std::wstring>& list, const std::wstring& entry, bool shuffle) {
  if (!shuffle) {
    list.push_back(entry);
    return;
  }
  // Inserting at a random one of size + 1 places shuffles as entries arrive: with 3 entries,
  // rand() % 4 picks 0 to 3, and 3 appends.
  const size_t at = static_cast<size_t>(plat::rand()) % (list.size() + 1);
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), entry);
}

std::vector<std::wstring> LoadPlaylist(const std::wstring& directory, const std::wstring& text,
                                       bool shuffle) {
  std::vector<std::wstring> list;
  std::wistringstream in(text);
  std::wstring line;
  // Lines of any length: a long one is only one more line.
  while (std::getline(in, line, L'\n')) {
    // Empty lines and lines that start with '#' are skipped.
    if (line.empty() || line[0] == L'#') continue;
    // The path relative to directory is tried first, then the line as given, so absolute paths
    // also work; a line that names neither is left out.
    const std::wstring joined = directory + line;
    if (GetFileAttributesW(joined.c_str()) != INVALID_FILE_ATTRIBUTES) {
      AddPlaylistEntry(list, joined, shuffle);
    } else if (GetFileAttributesW(line.c_str()) != INVALID_FILE_ATTRIBUTES) {
      AddPlaylistEntry(list, line, shuffle);
    }
  }
  return list;
}
