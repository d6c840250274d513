// The music player: the playlist reader, the order of a playlist's tracks,
// mute, and the optional audio library (a stand-in of our own).
#include <gtest/gtest.h>

#include "app/sound/MusicPlayer.h"
#include "platform/Random.h"
#include "SoundTestSupport.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace {

using namespace sound_test;

// ---- the playlist ------------------------------------------------------------------------

std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

TEST(Playlist, SkipsCommentsEmptyLinesAndMissingFilesAndReadsLongLines) {
  TempDir dir;
  for (const char* name : {"a.ogg", "b.mp3", "c.OGG"}) std::ofstream(dir / name) << "x";
  const std::wstring folder = W(dir.path()) + L"/";
  // A line far longer than any path stops nothing after it.
  const std::wstring text = L"a.ogg\n# " + folder + L"b.mp3\n\n" + folder + L"missing.ogg\n" +
                            std::wstring(5000, L'x') + L"\n" + folder + L"b.mp3\n" + folder +
                            L"c.OGG";
  const std::vector<std::wstring> list = LoadPlaylist(folder, text, false);
  EXPECT_EQ((std::vector<std::wstring>{folder + L"a.ogg", folder + L"b.mp3", folder + L"c.OGG"}),
            list);
  EXPECT_TRUE(LoadPlaylist(L"", L"", false).empty());
}

TEST(Playlist, ShuffleProducesEveryOrderAndPutsTheFirstEntryFirst) {
  plat::srand(7);
  std::vector<std::wstring> one;
  AddPlaylistEntry(one, L"first", true);
  EXPECT_EQ(std::vector<std::wstring>{L"first"}, one);
  std::set<std::vector<std::wstring>> orders;
  for (int i = 0; i < 300; ++i) {
    std::vector<std::wstring> list;
    for (const wchar_t* e : {L"a", L"b", L"c"}) AddPlaylistEntry(list, e, true);
    orders.insert(list);
  }
  EXPECT_EQ(6u, orders.size());
}

// ---- the optional audio library ------------------------------------------------------------

class FakeLibrary {
 public:
  explicit FakeLibrary(const char* name = "libfake_bass.so")
      : path(std::string(QM_TEST_LIB_DIR) + "/" + name) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    log = reinterpret_cast<const char* (*)()>(dlsym(handle, "FakeBass_Log"));
    clear = reinterpret_cast<void (*)()>(dlsym(handle, "FakeBass_ClearLog"));
    end = reinterpret_cast<void (*)(uint32_t)>(dlsym(handle, "FakeBass_EndChannel"));
    setInit = reinterpret_cast<void (*)(int)>(dlsym(handle, "FakeBass_SetInitResult"));
    setPlayStarts = reinterpret_cast<void (*)(int)>(dlsym(handle, "FakeBass_SetPlayStarts"));
  }
  ~FakeLibrary() {
    if (handle) dlclose(handle);
  }
  std::string Log() const { return log(); }
  bool Saw(const std::string& line) const { return Log().find(line + "\n") != std::string::npos; }

  std::string path;
  void* handle = nullptr;
  const char* (*log)() = nullptr;
  void (*clear)() = nullptr;
  void (*end)(uint32_t) = nullptr;
  void (*setInit)(int) = nullptr;
  void (*setPlayStarts)(int) = nullptr;
};

// The handles that the library was asked to play, in order.
std::vector<uint32_t> PlayRequests(const std::string& log) {
  std::vector<uint32_t> handles;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    unsigned long handle = 0;
    if (std::sscanf(line.c_str(), "ChannelPlay %lu", &handle) == 1) handles.push_back(handle);
  }
  return handles;
}

TEST(OptionalAudioLibrary, IsUsedOnlyWhenItIsCompleteAndStarts) {
  struct Case {
    const char* library;
    bool initSucceeds;
    bool usable;
    const char* line;
  };
  for (const Case& c : std::vector<Case>{
           {"libfake_bass.so", true, true, "Using bass library 2041100"},
           {"libfake_bass.so", false, false, "Bass init FAILED with error: 23!"},
           {"libfake_bass_partial.so", true, false, "Can't use bass library 2041100"},
           {"libno_such_library.so", true, false, "Loading bass library FAILED!"}}) {
    SCOPED_TRACE(std::string(c.library) + (c.initSucceeds ? "" : " failing"));
    LogCapture log;
    FakeLibrary fake(c.library);
    if (fake.setInit) fake.setInit(c.initSucceeds ? 1 : 0);
    CMusicPlayer player(fake.path);
    EXPECT_EQ(c.usable, player.IsBassUsable());
    EXPECT_TRUE(log.Has(c.line)) << log.Text();
    if (c.usable) {
      EXPECT_TRUE(fake.Saw("Init -1 44100 0"));
      EXPECT_TRUE(fake.Saw("PluginLoad libbassflac.so"));
      EXPECT_TRUE(log.Has("Bass: FAILED to load libbass_aac.so with error: 2!"));
    }
    if (fake.setInit) fake.setInit(1);
  }
}

TEST(OptionalAudioLibrary, PlaysAPlaylistInOrderAndRoundAgain) {
  FakeLibrary fake;
  CMusicPlayer player(fake.path);
  ASSERT_TRUE(player.IsBassUsable());
  ASSERT_TRUE(player.AddTrackFile("/music/a.ogg", CMusicPlayer::TrackKind::kOgg));
  EXPECT_FALSE(player.AddTrackFile("/music/missing.ogg", CMusicPlayer::TrackKind::kOgg));
  ASSERT_TRUE(player.AddTrackFile("/music/b.flac", CMusicPlayer::TrackKind::kOther));
  ASSERT_EQ(2u, player.GetTrackCount());
  const uint32_t a = player.GetTrack(0)->m_BassStream, b = player.GetTrack(1)->m_BassStream;
  EXPECT_TRUE(fake.Saw("StreamCreateFile file /music/a.ogg 0 0 -> " + std::to_string(a)));

  fake.clear();
  player.Play(false);
  std::vector<uint32_t> played;
  for (int frame = 0; frame < 20 && played.size() < 3; ++frame) {
    CMusicTrack* current = player.GetCurrentTrack();
    if (current && current->IsPlaying()) {
      played.push_back(current->m_BassStream);
      EXPECT_EQ(CMusicPlayer::kWaitForEnd, player.GetState());
      EXPECT_EQ(100, current->GetVolume());
      fake.end(current->m_BassStream);  // the track plays to its end
    }
    player.Update();
  }
  EXPECT_EQ((std::vector<uint32_t>{a, b, a}), played);
  // Each play once, from the start, without the loop flag.
  EXPECT_TRUE(fake.Saw("ChannelFlags " + std::to_string(b) + " 0 4"));
  EXPECT_TRUE(fake.Saw("ChannelPlay " + std::to_string(b) + " 1"));
}

TEST(OptionalAudioLibrary, APlaylistWhoseTracksNeverStartTriesOneTrackAFrame) {
  FakeLibrary fake;
  CMusicPlayer player(fake.path);
  ASSERT_TRUE(player.AddTrackFile("/music/a.ogg", CMusicPlayer::TrackKind::kOgg));
  ASSERT_TRUE(player.AddTrackFile("/music/b.ogg", CMusicPlayer::TrackKind::kOgg));
  const uint32_t a = player.GetTrack(0)->m_BassStream, b = player.GetTrack(1)->m_BassStream;
  fake.setPlayStarts(0);
  struct StartAgain {
    FakeLibrary& fake;
    ~StartAgain() { fake.setPlayStarts(1); }
  } startAgain{fake};

  // Starting and a few frames must come back at all: in a child process,
  // ended by an alarm when they do not.
  EXPECT_EXIT(
      {
        alarm(20);
        player.Play(false);
        for (int frame = 0; frame < 5; ++frame) player.Update();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  if (HasFailure()) return;

  // Each call tries one track and leaves the next for the next frame.
  fake.clear();
  player.Play(false);
  EXPECT_EQ(std::vector<uint32_t>{a}, PlayRequests(fake.Log()));
  player.Update();
  player.Update();
  EXPECT_EQ((std::vector<uint32_t>{a, b, a}), PlayRequests(fake.Log()));
  EXPECT_EQ(CMusicPlayer::kIdle, player.GetState());

  // A track that plays again is waited for as usual.
  fake.setPlayStarts(1);
  player.Update();
  EXPECT_EQ((std::vector<uint32_t>{a, b, a, b}), PlayRequests(fake.Log()));
  EXPECT_EQ(CMusicPlayer::kWaitForEnd, player.GetState());
  ASSERT_NE(nullptr, player.GetCurrentTrack());
  EXPECT_TRUE(player.GetCurrentTrack()->IsPlaying());
  player.Update();
  EXPECT_EQ(4u, PlayRequests(fake.Log()).size());
}

TEST(OptionalAudioLibrary, TheBuiltInTrackLoopsFromMemoryAndStopAtTheEndLeavesItPlaying) {
  FakeLibrary fake;
  CMusicPlayer player(fake.path);
  ASSERT_TRUE(player.AddTrack(BuiltInTrack()));
  const uint32_t track = player.GetTrack(0)->m_BassStream;
  EXPECT_NE(std::string::npos, fake.Log().find("StreamCreateFile memory OggS "));
  player.Play(true);
  EXPECT_TRUE(fake.Saw("ChannelFlags " + std::to_string(track) + " 4 4"));
  EXPECT_EQ(CMusicPlayer::kIdle, player.GetState());
  player.Stop();
  EXPECT_TRUE(player.GetCurrentTrack()->IsPlaying());
}

TEST(OptionalAudioLibrary, UnmuteRestoresTheLibrarysVolumeWithManyTracks) {
  FakeLibrary fake;
  CMusicPlayer player(fake.path);
  ASSERT_TRUE(player.AddTrackFile("/music/a.ogg", CMusicPlayer::TrackKind::kOgg));
  ASSERT_TRUE(player.AddTrackFile("/music/b.ogg", CMusicPlayer::TrackKind::kOgg));
  player.Play(false);
  player.GetCurrentTrack()->SetVolume(80);
  fake.clear();
  player.ToggleMute();
  EXPECT_EQ("SetConfig 5 0\n", fake.Log());
  // A change while muted is only remembered ...
  player.GetCurrentTrack()->SetVolume(70);
  EXPECT_EQ("SetConfig 5 0\n", fake.Log());
  fake.clear();
  // ... and heard after unmuting.
  player.ToggleMute();
  EXPECT_EQ("SetConfig 5 7000\n", fake.Log());
}

// ---- playing through the audio device ----------------------------------------------------

// Which tone a stretch of stereo samples holds, from its zero crossings:
// 'A' for 440 Hz, 'B' for 1320 Hz.
std::string Tones(const std::vector<int16_t>& samples) {
  const size_t window = 2 * 2205;  // 50 ms
  std::string tones;
  for (size_t at = 0; at + window <= samples.size(); at += window) {
    int crossings = 0;
    for (size_t i = at + 2; i < at + window; i += 2) {
      if ((samples[i - 2] < 0) != (samples[i] < 0)) ++crossings;
    }
    if (crossings < 30) continue;  // too quiet to tell
    const char tone = crossings < 88 ? 'A' : 'B';
    if (tones.empty() || tones.back() != tone) tones += tone;
  }
  return tones;
}

TEST(MusicPlayer, APlaylistOfTwoFilesPlaysTheFirstTheSecondAndTheFirstAgain) {
  TempDir dir;
  DiskDevice device(dir / "out.raw");
  ASSERT_EQ(S_OK, device.result());
  CMusicPlayer player(dir / "none.so");
  const std::wstring text = W(Fixture("tone_a.oga")) + L"\n" + W(Fixture("tone_b.oga")) + L"\n";
  for (const std::wstring& path : LoadPlaylist(L"", text, false)) {
    ASSERT_TRUE(player.AddTrackFile(std::string(path.begin(), path.end()),
                                    CMusicPlayer::TrackKind::kOther));
  }
  ASSERT_EQ(2u, player.GetTrackCount());
  player.Play(false);
  // The test is the frame loop.
  HeardSoFar heard(dir / "out.raw");
  std::string tones;
  const bool done = WaitUntil([&] {
    player.Update();
    tones = Tones(heard.Update());
    return tones.size() >= 3;
  }, 60000, 20);
  ShutdownDirectSound();
  ASSERT_TRUE(done) << tones;
  EXPECT_EQ("ABA", tones.substr(0, 3));
}

TEST(MusicPlayer, AFileThatCannotBeDecodedIsLeftOut) {
  LogCapture log;
  TempDir dir;
  DiskDevice device(dir / "out.raw");
  ASSERT_EQ(S_OK, device.result());
  CMusicPlayer player(dir / "none.so");
  std::ofstream(dir / "noise.wma") << "not a media file";
  EXPECT_FALSE(player.AddTrackFile(dir / "noise.wma", CMusicPlayer::TrackKind::kOther));
  EXPECT_FALSE(player.AddTrackFile(dir / "gone.mp3", CMusicPlayer::TrackKind::kOther));
  // Ogg files go to the optional library only.
  EXPECT_FALSE(player.AddTrackFile(Fixture("tone_a.oga"), CMusicPlayer::TrackKind::kOgg));
  EXPECT_EQ(0u, player.GetTrackCount());
  EXPECT_TRUE(log.Has("m_pGraphBuilder->RenderFile FAILED"));
  // A player without tracks does nothing when asked to play.
  player.Play(false);
  player.Update();
  EXPECT_EQ(nullptr, player.GetCurrentTrack());
}

TEST(MusicPlayer, MuteSilencesTheMusicAndUnmuteBringsItBack) {
  TempDir dir;
  const std::string out = dir / "out.raw";
  DiskDevice device(out);
  ASSERT_EQ(S_OK, device.result());
  CMusicPlayer player(dir / "none.so");
  ASSERT_TRUE(player.AddTrack(BuiltInTrack()));
  player.Play(true);
  ASSERT_EQ(100, player.GetCurrentTrack()->GetVolume());
  ASSERT_NE(nullptr, player.GetCurrentTrack()->m_pOggStream);
  DirectSoundStream* sound = player.GetCurrentTrack()->m_pOggStream->GetSoundStream();
  ASSERT_NE(nullptr, sound);

  // The device writes far faster than real time and writes silence while
  // the decoder lags behind, so every step waits for what the track itself
  // has played, never for an amount of output.
  auto loudest = [&](size_t from, size_t to) {
    int loud = 0;
    for (int16_t s : ReadSamples(out, from & ~size_t{3})) {
      if (from >= to) break;
      loud = std::max(loud, std::abs(static_cast<int>(s)));
      from += 2;
    }
    return loud;
  };
  auto playedPast = [&](uint64_t bytes) {
    return WaitUntil([&] { return sound->GetPlayedBytes() >= bytes; }, 120000, 10);
  };
  // Past the fade-in at the start of the track, the music sounds.
  ASSERT_TRUE(playedPast(20 * kBytesPerSecond));
  const size_t before = device.Size();
  ASSERT_TRUE(WaitUntil([&] { return loudest(before, device.Size()) > 1000; }, 120000, 20));

  // What the device writes after the mute, past what it may have had under
  // way, is silent while the track plays on.
  const size_t margin = 256 * 1024;
  player.ToggleMute();
  const size_t muted = device.Size();
  ASSERT_TRUE(playedPast(sound->GetPlayedBytes() + 4 * kBytesPerSecond));
  ASSERT_TRUE(device.WaitForSize(muted + margin + kBytesPerSecond));
  const size_t unmuted = device.Size();
  EXPECT_EQ(0, loudest(muted + margin, unmuted));

  // After the unmute the music sounds again.
  player.ToggleMute();
  const size_t back = device.Size() + margin;
  EXPECT_TRUE(WaitUntil([&] { return loudest(back, device.Size()) > 1000; }, 120000, 20));
  ShutdownDirectSound();
}

}  // namespace
