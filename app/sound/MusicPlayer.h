// The music player: a list of tracks played one after the other (or one
// looped) through a small command queue that the frame update drives, with
// mute and volume; the playlist reader; and the binding of the optional
// audio library, used for every track when it is present.
#pragma once

#include "app/sound/DirectShowObject.h"
#include "app/sound/OggStream.h"

#include <OgreDataStream.h>

#include <memory>
#include <string>
#include <vector>

// The optional audio library's calls that the player uses.
struct BassLibrary {
  typedef BOOL (*InitFn)(int, DWORD, DWORD, void*, const void*);
  typedef BOOL (*FreeFn)();
  typedef BOOL (*SetConfigFn)(DWORD, DWORD);
  typedef DWORD (*GetConfigFn)(DWORD);
  typedef DWORD (*GetVersionFn)();
  typedef DWORD (*StreamCreateFileFn)(BOOL, const void*, uint64_t, uint64_t, DWORD);
  typedef BOOL (*StreamFreeFn)(DWORD);
  typedef BOOL (*ChannelPlayFn)(DWORD, BOOL);
  typedef BOOL (*ChannelStopFn)(DWORD);
  typedef int (*ErrorGetCodeFn)();
  typedef DWORD (*ChannelIsActiveFn)(DWORD);
  typedef DWORD (*ChannelFlagsFn)(DWORD, DWORD, DWORD);
  typedef DWORD (*PluginLoadFn)(const char*, DWORD);
  typedef uint64_t (*ChannelGetPositionFn)(DWORD, DWORD);
  typedef double (*ChannelBytes2SecondsFn)(DWORD, uint64_t);

  static constexpr DWORD kConfigStreamVolume = 5;
  static constexpr DWORD kSampleLoop = 4;
  static constexpr DWORD kActivePlaying = 1;

  void* module = nullptr;
  InitFn Init = nullptr;
  FreeFn Free = nullptr;
  SetConfigFn SetConfig = nullptr;
  GetConfigFn GetConfig = nullptr;
  GetVersionFn GetVersion = nullptr;
  StreamCreateFileFn StreamCreateFile = nullptr;
  StreamFreeFn StreamFree = nullptr;
  ChannelPlayFn ChannelPlay = nullptr;
  ChannelStopFn ChannelStop = nullptr;
  ErrorGetCodeFn ErrorGetCode = nullptr;
  ChannelIsActiveFn ChannelIsActive = nullptr;
  ChannelFlagsFn ChannelFlags = nullptr;
  PluginLoadFn PluginLoad = nullptr;
  ChannelGetPositionFn ChannelGetPosition = nullptr;
  ChannelBytes2SecondsFn ChannelBytes2Seconds = nullptr;

  // The library's last error code, or -1 when it cannot tell.
  int Error() const { return ErrorGetCode ? ErrorGetCode() : -1; }
};

// The file name of the optional audio library.
extern const char kBassLibraryName[];

class CMusicPlayer;

// One entry of the player's list; exactly one back end is set.
class CMusicTrack {
 public:
  explicit CMusicTrack(CMusicPlayer* player) : m_pPlayer(player) {}
  ~CMusicTrack();

  void Play(bool loop);
  void Stop();
  void SetVolume(int percent);
  bool IsPlaying();
  int GetVolume() const { return m_Volume; }

  std::unique_ptr<DirectShowObject> m_pMedia;
  std::unique_ptr<COggStream> m_pOggStream;
  DWORD m_BassStream = 0;

 private:
  CMusicPlayer* m_pPlayer;
  int m_Volume = 0;
};

class CMusicPlayer {
 public:
  enum Command { kStop = 0, kPlayOnce = 1, kPlayLooped = 2, kStartVolume = 4, kFullVolume = 5,
                 kAdvance = 8, kWaitForEnd = 9, kIdle = 11 };
  enum class TrackKind { kOgg, kOther };

  // Binds the optional audio library from that file when it is present.
  explicit CMusicPlayer(const std::string& library = kBassLibraryName);
  ~CMusicPlayer();
  CMusicPlayer(const CMusicPlayer&) = delete;
  CMusicPlayer& operator=(const CMusicPlayer&) = delete;

  // A track from compressed data (the built-in Ogg Vorbis music).
  bool AddTrack(const Ogre::DataStreamPtr& stream);
  // A track from a file (a UTF-8 path).
  bool AddTrackFile(const std::string& path, TrackKind kind);
  // Starts the first (or next) track: looped, or the list once around and
  // on.
  void Play(bool loop);
  // Stops a playlist track that is playing; a looping track plays on.
  void Stop();
  // Carries out the queued commands; once per frame.
  void Update();
  void ToggleMute();

  // The full volume that a starting track reaches.
  void SetVolume(int percent) { m_Volume = percent; }
  int GetVolume() const { return m_Volume; }
  // The volume a track gets before it starts.
  void SetStartVolume(int percent) { m_StartVolume = percent; }
  CMusicTrack* GetCurrentTrack();
  CMusicTrack* GetTrack(size_t index) { return m_Tracks.at(index).get(); }
  size_t GetTrackCount() const { return m_Tracks.size(); }
  int GetState() const { return m_State; }
  int GetCurrentIndex() const { return m_Current; }
  bool IsBassUsable() const { return m_BassUsable; }

  // The library's stream volume, shared by all its tracks; while muted a
  // change is only remembered.
  void SetBassVolume(DWORD volume);
  const BassLibrary& Bass() const { return m_Bass; }

 private:
  struct Queued {
    int command;
    bool flush;
  };
  void Push(int command, bool flush = false);
  // Carries out one command; true when it started the next track's
  // sequence.
  bool Execute(int command);
  void BindBass(const std::string& library);

  BassLibrary m_Bass;
  bool m_BassUsable = false;
  bool m_BassMuted = false;
  DWORD m_SavedBassVolume = 10000;
  std::vector<Queued> m_Queue;
  bool m_Flushing = false;
  int m_State = kStop;
  std::vector<std::unique_ptr<CMusicTrack>> m_Tracks;
  int m_Next = -1;
  int m_Current = -1;
  std::vector<std::unique_ptr<std::vector<char>>> m_MemoryFiles;
  bool m_Loop = false;
  int m_Volume = 100;
  int m_StartVolume = 0;
};

// The playlist: one path a line; empty lines and lines starting with '#'
// are skipped, and so are lines that name nothing on disk (tried as
// directory + line, then as the line alone). With shuffle each entry goes
// to a random place among those before it.
std::vector<std::wstring> LoadPlaylist(const std::wstring& directory, const std::wstring& text,
                                       bool shuffle);
// Adds an entry as the playlist reader does.
void AddPlaylistEntry(std::vector<std::wstring>& list, const std::wstring& entry, bool shuffle);
