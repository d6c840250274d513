// The audio device and its stream buffers: volume conversion, the free-space
// arithmetic of a buffer, mute, and a device that cannot be opened.
#include <gtest/gtest.h>

#include "SoundTestSupport.h"

#include <vector>

namespace {

using namespace sound_test;

// Worked: log10(0.5) × 5000 = -1505 and log10(0.6) × 5000 = -1109. At 1% the result reaches
// -10000, the same as 0%.
TEST(SoundVolume, PercentagesAndAttenuationsConvertBothWays) {
  struct Case {
    int percent;
    long attenuation;
  };
  // 50 dB per decade; outside 0..100 the percentage is held at the ends.
  for (const Case& c : std::vector<Case>{{0, -10000}, {100, 0}, {50, -1505}, {10, -5000},
                                         {1, -10000}, {-20, -10000}, {250, 0}, {60, -1109}}) {
    SCOPED_TRACE(c.percent);
    EXPECT_EQ(c.attenuation, VolumeToAttenuation(c.percent));
  }
  struct Back {
    long attenuation;
    int percent;
  };
  // Attenuations beyond either end are held there: -20000 gives 0 and +300 gives 100.
  for (const Back& b : std::vector<Back>{{-10000, 0}, {-20000, 0}, {-1505, 50}, {0, 100},
                                         {300, 100}, {-5000, 10}}) {
    SCOPED_TRACE(b.attenuation);
    EXPECT_EQ(b.percent, AttenuationToVolume(b.attenuation));
  }
  // -2000 gives a gain of 0.1, while the floor of -10000 gives exactly 0 rather than a tiny gain.
  EXPECT_EQ(0.0f, AttenuationGain(-10000));
  EXPECT_EQ(1.0f, AttenuationGain(0));
  EXPECT_NEAR(0.1, AttenuationGain(-2000), 1e-6);
}

// Only one and two channels have a text; any other count gets the fallback.
TEST(SoundDevice, SpeakerTextFollowsTheChannelCount) {
  EXPECT_EQ("The audio is played through stereo speakers.", GetSoundDeviceSpeakerConfig(2));
  EXPECT_EQ("The audio is played through a single speaker.", GetSoundDeviceSpeakerConfig(1));
  EXPECT_EQ("unknown speaker config", GetSoundDeviceSpeakerConfig(3));
}

// With no device, every stream operation fails, and the disk driver never creates its file.
TEST(SoundDevice, ADeviceThatCannotOpenIsReportedAndStreamsGetNoBuffer) {
  LogCapture log;
  TempDir dir;
  DiskDevice device(dir / "out.raw", "no-such-driver");
  EXPECT_LT(device.result(), 0);
  EXPECT_FALSE(IsDirectSoundReady());
  EXPECT_TRUE(log.Has("  InitDirectSound error: "));
  DirectSoundStream stream;
  // 2 channels, 44100 Hz, 176400 bytes per second, 4-byte frames, 16 bits; 529200 bytes is three
  // seconds.
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  EXPECT_FALSE(stream.CreateBuffer(format, 529200));
  EXPECT_FALSE(stream.Play());
  EXPECT_EQ(0u, stream.GetAvailableSize());
  EXPECT_FALSE(stream.SetVolume(50));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.raw"));
}

TEST(SoundDevice, OpensOnceAndLogsItsReport) {
  LogCapture log;
  TempDir dir;
  DiskDevice device(dir / "out.raw");
  ASSERT_EQ(S_OK, device.result());
  // A second InitDirectSound while the device is open still returns S_OK.
  EXPECT_EQ(S_OK, InitDirectSound(nullptr));
  EXPECT_TRUE(log.Has(" Sound device parameters:"));
  EXPECT_TRUE(log.Has("The audio is played through stereo speakers."));
}

class SoundStream : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, device.result());
    ASSERT_TRUE(stream.CreateBuffer(format, kSize));
  }
  // 40000 bytes is 10000 stereo frames.
  static constexpr DWORD kSize = 40000;
  TempDir dir;
  // Members are destroyed in reverse order, so the stream goes before the device, and the device
  // before its directory.
  DiskDevice device{dir / "out.raw"};
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  DirectSoundStream stream;
};

TEST_F(SoundStream, AFullBufferHasNoRoomAndTooMuchDataChangesNothing) {
  std::vector<uint8_t> data(kSize, 7);
  EXPECT_EQ(kSize, stream.GetAvailableSize());
  // More than fits: refused whole.
  EXPECT_FALSE(stream.AddSoundData(data.data(), kSize + 4));
  EXPECT_EQ(kSize, stream.GetAvailableSize());
  EXPECT_TRUE(stream.AddSoundData(data.data(), 30000));
  EXPECT_EQ(10000u, stream.GetAvailableSize());
  EXPECT_FALSE(stream.AddSoundData(data.data(), 10004));
  // Filling it exactly leaves no room, not a whole free buffer.
  EXPECT_TRUE(stream.AddSoundData(data.data(), 10000));
  EXPECT_EQ(0u, stream.GetAvailableSize());
  EXPECT_EQ(kSize, stream.GetQueuedSize());
  EXPECT_FALSE(stream.AddSoundData(data.data(), 4));
  // A null pointer and a zero length are refused like an overflow, leaving the counts unchanged.
  EXPECT_FALSE(stream.AddSoundData(nullptr, 4));
  EXPECT_FALSE(stream.AddSoundData(data.data(), 0));
  // Stopping a stream that does not play changes nothing.
  EXPECT_FALSE(stream.Stop());
  EXPECT_EQ(0u, stream.GetAvailableSize());
}

TEST_F(SoundStream, PlaysWhatWasWrittenAndStopsByItselfAtTheEnd) {
  std::vector<int16_t> data(kSize / 2);
  // The values run 1 to 1000 and are never zero, so WithoutSilence keeps every written frame.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int16_t>(1 + i % 1000);
  ASSERT_TRUE(stream.AddSoundData(data.data(), kSize));
  ASSERT_TRUE(stream.Play());
  ASSERT_TRUE(WaitUntil([&] { return !stream.IsPlaying(); }));
  EXPECT_TRUE(stream.HasEnded());
  // Once playback has ended, the whole buffer is free again.
  EXPECT_EQ(kSize, stream.GetAvailableSize());
  ShutdownDirectSound();
  // The written samples, in order and complete, among the device's
  // silence.
  EXPECT_EQ(data, WithoutSilence(ReadSamples(dir / "out.raw")));
}

// While muted, GetVolume reports 0, and SetVolume stores its level and still returns true;
// unmuting applies the stored level.
TEST_F(SoundStream, MuteRemembersTheVolumeAndChangesMadeMeanwhile) {
  ASSERT_TRUE(stream.SetVolume(60));
  EXPECT_EQ(60, stream.GetVolume());
  stream.ToggleMute();
  EXPECT_TRUE(stream.IsMuted());
  EXPECT_EQ(0, stream.GetVolume());
  stream.ToggleMute();
  EXPECT_EQ(60, stream.GetVolume());
  stream.ToggleMute();
  EXPECT_TRUE(stream.SetVolume(30));  // remembered only
  EXPECT_EQ(0, stream.GetVolume());
  stream.ToggleMute();
  EXPECT_FALSE(stream.IsMuted());
  EXPECT_EQ(30, stream.GetVolume());
}

}  // namespace
