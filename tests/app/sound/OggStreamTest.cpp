// Ogg Vorbis streaming: the decoder's memory callbacks, the decoder, and the
// stream that plays the built-in track exactly as the reference decoder
// decodes it, looping.
#include <gtest/gtest.h>

#include "app/sound/OggStream.h"
#include "SoundTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace {

using namespace sound_test;

// The reads and seeks share one source, so each call continues from the position the one before
// left. With bytes 0..9, asking for three 4-byte elements copies two of them and moves the
// position to 8.
TEST(OggMemorySource, ReadsWholeElementsAndSeeksOnlyWithinTheData) {
  std::vector<unsigned char> bytes(10);
  std::iota(bytes.begin(), bytes.end(), 0);
  OggMemorySource source{bytes.data(), bytes.size(), 0};
  unsigned char out[16] = {};
  // Three elements of 4 bytes asked, two whole ones there: the answer
  // counts elements.
  EXPECT_EQ(2u, OggMemoryRead(out, 4, 3, &source));
  EXPECT_EQ(8, OggMemoryTell(&source));
  // out[7] holds 7 because iota gave byte i the value i and the first read copied bytes 0 to 7.
  EXPECT_EQ(7, out[7]);
  // Only bytes 8 and 9 remain, so two 1-byte elements come back; at position 10 the next read
  // finds nothing.
  EXPECT_EQ(2u, OggMemoryRead(out, 1, 5, &source));
  EXPECT_EQ(0u, OggMemoryRead(out, 1, 5, &source));

  struct Seek {
    long long offset;
    int whence;
    int result;
    long position;
  };
  // Each row is tried from wherever the row before left the position. A seek that fails returns -1
  // and keeps the old position: -1 and 11 from the start both stay at 3, while 10 (the size
  // itself) is allowed. From 10, -4 relative gives 6; 6+5 would be 11 and fails.
  source.position = 5;
  for (const Seek& s : std::vector<Seek>{{3, SEEK_SET, 0, 3},
                                         {-1, SEEK_SET, -1, 3},
                                         {11, SEEK_SET, -1, 3},
                                         {10, SEEK_SET, 0, 10},
                                         {-4, SEEK_CUR, 0, 6},
                                         {5, SEEK_CUR, -1, 6},
                                         {0, SEEK_END, 0, 10},
                                         {-10, SEEK_END, 0, 0},
                                         {1, SEEK_END, -1, 0},
                                         {0, 99, -1, 0}}) {
    // The trace labels a failing row by its offset and whence.
    SCOPED_TRACE(testing::Message() << s.offset << " " << s.whence);
    EXPECT_EQ(s.result, OggMemorySeek(&source, s.offset, s.whence));
    EXPECT_EQ(s.position, OggMemoryTell(&source));
  }
}

// Each fixture's format follows 16-bit PCM arithmetic: blockAlign is channels × 2 and
// bytesPerSecond is rate × blockAlign, for example 22050 × 2 = 44100 for the mono file.
TEST(OggSoundRead, DescribesTheTrackAndReadsItToTheEnd) {
  struct Case {
    const char* file;
    WORD channels;
    DWORD rate;
    WORD blockAlign;
    DWORD bytesPerSecond;
    DWORD samples;
  };
  for (const Case& c : std::vector<Case>{{"mono22k.ogg", 1, 22050, 2, 44100, 11025},
                                         {"tone_a.oga", 2, 44100, 4, 176400, 44100}}) {
    SCOPED_TRACE(c.file);
    COggSoundRead reader;
    ASSERT_EQ(S_OK, reader.Open(FileStream(Fixture(c.file))));
    const WAVEFORMATEX f = reader.GetFormat();
    EXPECT_EQ(WAVE_FORMAT_PCM, f.wFormatTag);
    EXPECT_EQ(c.channels, f.nChannels);
    EXPECT_EQ(c.rate, f.nSamplesPerSec);
    EXPECT_EQ(c.blockAlign, f.nBlockAlign);
    EXPECT_EQ(c.bytesPerSecond, f.nAvgBytesPerSec);
    EXPECT_EQ(16, f.wBitsPerSample);
    // The size is in bytes: 11025 × 2 = 22050 (half a second) for the mono file and 44100 × 4 =
    // 176400 (one second) for the tone. GetRemaining counts frames.
    EXPECT_EQ(c.samples * c.blockAlign, reader.GetSize());
    EXPECT_EQ(c.samples, reader.GetRemaining());

    // Whole chunks in the middle, the rest at the end, then nothing.
    std::vector<BYTE> all, chunk(4000);
    DWORD read = 0;
    // Neither size is a multiple of 4000 (22050 and 176400), so the last read always comes back
    // short and ends the loop.
    for (;;) {
      ASSERT_EQ(S_OK, reader.Read(4000, chunk.data(), &read));
      all.insert(all.end(), chunk.begin(), chunk.begin() + read);
      if (read < 4000) break;
    }
    EXPECT_EQ(reader.GetSize(), all.size());
    EXPECT_EQ(0u, reader.GetRemaining());
    // Past the end, Read still returns S_OK, with zero bytes instead of an error.
    ASSERT_EQ(S_OK, reader.Read(4000, chunk.data(), &read));
    EXPECT_EQ(0u, read);
    // Reset starts again at the first sample.
    ASSERT_EQ(S_OK, reader.Reset());
    ASSERT_EQ(S_OK, reader.Read(4000, chunk.data(), &read));
    // Only the first 4000 bytes of the first pass are compared.
    EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), all.begin()));
  }
}

// The capture must exist before Open so that the decoder's failure line reaches it; a text file
// gives a negative open code, which the logged line shows after "returned".
TEST(OggSoundRead, DataThatIsNotOggVorbisDoesNotOpen) {
  LogCapture log;
  COggSoundRead reader;
  EXPECT_LT(reader.Open(FileStream(std::string(QM_SOURCE_DIR) + "/README.md")), 0);
  EXPECT_TRUE(log.Has("  COggSoundRead::Open error: ov_open_callbacks returned -"));
}

// Init still succeeds with no device; only Open needs it.
TEST(OggStream, WithoutASoundDeviceTheTrackDoesNotOpen) {
  ShutdownDirectSound();
  COggStream stream;
  ASSERT_TRUE(stream.Init());
  EXPECT_FALSE(stream.Open(BuiltInTrack()));
}

// The buffer holds three seconds; a track that does not loop ends with a
// tenth of a second of silence.
TEST(OggStream, BufferAndClosingSilenceFollowTheTracksFormat) {
  TempDir dir;
  DiskDevice device(dir / "out.raw");
  ASSERT_EQ(S_OK, device.result());
  struct Case {
    const char* file;
    DWORD buffer;
    DWORD silence;
  };
  // Three seconds of each track's bytes: 22050 × 2 × 3 = 132300 and 44100 × 4 × 3 = 529200. A
  // tenth of a second is 4410 and 17640.
  for (const Case& c : std::vector<Case>{{"mono22k.ogg", 132300, 4410}, {"tone_a.oga", 529200, 17640}}) {
    SCOPED_TRACE(c.file);
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(FileStream(Fixture(c.file))));
    DirectSoundStream* sound = stream.GetSoundStream();
    EXPECT_EQ(c.buffer, sound->GetBufferSize());
    // Filled by hand without playing: the whole track, then the silence.
    const DWORD size = stream.GetReader()->GetSize();
    DWORD expected = 0;
    // Each fill queues one more chunk; std::min caps the last expected value at the track size,
    // for the final short chunk.
    while (expected < size) {
      ASSERT_EQ(COggStream::Fill::kFilled, stream.FillBuffer());
      expected = std::min(size, expected + COggStream::kChunkBytes);
      EXPECT_EQ(expected, sound->GetQueuedSize());
    }
    // The fill after the track queues only the silence and switches the stream to draining.
    ASSERT_EQ(COggStream::Fill::kFilled, stream.FillBuffer());
    EXPECT_EQ(size + c.silence, sound->GetQueuedSize());
    EXPECT_EQ(COggStream::kDraining, stream.GetState());
  }
}

TEST(OggStream, APlayThatEndsGoesBackToStoppedAndCanPlayAgain) {
  TempDir dir;
  DiskDevice device(dir / "out.raw");
  ASSERT_EQ(S_OK, device.result());
  COggStream stream;
  ASSERT_TRUE(stream.Init());
  ASSERT_TRUE(stream.Open(FileStream(Fixture("tone_a.oga"))));
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(stream.Play(false));
    EXPECT_TRUE(stream.IsPlaying());
    ASSERT_TRUE(WaitUntil([&] { return !stream.IsPlaying(); }));
    EXPECT_EQ(COggStream::kStopped, stream.GetState());
  }
  // The device is closed here, before its file is read.
  ShutdownDirectSound();
  COggSoundRead reference;
  ASSERT_EQ(S_OK, reference.Open(FileStream(Fixture("tone_a.oga"))));
  std::vector<int16_t> once(reference.GetSize() / 2);
  DWORD read = 0;
  ASSERT_EQ(S_OK, reference.Read(reference.GetSize(), reinterpret_cast<BYTE*>(once.data()), &read));
  // Both sides drop silent frames, because the device file has silence before, between and after
  // the two plays.
  std::vector<int16_t> twice = WithoutSilence(once);
  const std::vector<int16_t> copy = twice;
  twice.insert(twice.end(), copy.begin(), copy.end());
  EXPECT_EQ(twice, WithoutSilence(ReadSamples(dir / "out.raw")));
}

// A damaged page is a decoding failure on every round of a loop; each good
// chunk after it starts the count of failures again, so the music plays on.
TEST(OggStream, ADamagedPageCostsOnlyThatPieceAndTheLoopPlaysOn) {
  TempDir dir;
  std::ifstream in(Fixture("noise.ogg"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<size_t> pages;
  // Every occurrence of the page marker is taken as a page start; the search resumes four bytes
  // past each hit.
  for (size_t at = bytes.find("OggS"); at != std::string::npos; at = bytes.find("OggS", at + 4)) {
    pages.push_back(at);
  }
  ASSERT_GT(pages.size(), 5u);
  // Bytes 60 to 159 past the start of a middle page are flipped with XOR 0x5A. The first pages are
  // left intact, so the file still opens.
  const size_t page = pages[pages.size() / 2];
  for (size_t i = page + 60; i < page + 160; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  std::ofstream(dir / "damaged.ogg", std::ios::binary) << bytes;

  // The capture outlives the inner block, so lines logged while the stream and device shut down
  // are still counted.
  LogCapture log;
  {
    DiskDevice device(dir / "out.raw");
    ASSERT_EQ(S_OK, device.result());
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(FileStream(dir / "damaged.ogg")));
    // The track size is in bytes, while heard holds int16 samples, so the predicate doubles
    // heard's size to compare bytes.
    const size_t track = stream.GetReader()->GetSize();
    ASSERT_TRUE(stream.Play(true));
    HeardSoFar heard(dir / "out.raw");
    // Until fourteen rounds are heard, or the music has stopped.
    const bool done = WaitUntil([&] {
      return heard.Update().size() * 2 >= 14 * track ||
             stream.GetState() != COggStream::kPlayingLooped;
    }, 120000, 20);
    ShutdownDirectSound();
    ASSERT_TRUE(done);
    ASSERT_EQ(COggStream::kPlayingLooped, stream.GetState());
  }
  size_t failures = 0;
  // Every occurrence is counted; the search resumes one character past the previous hit.
  for (size_t at = log.Text().find("COggSoundRead::Read error"); at != std::string::npos;
       at = log.Text().find("COggSoundRead::Read error", at + 1)) {
    ++failures;
  }
  // With ten or more failures in total but no line about ten in a row, the count must have been
  // reset between them.
  EXPECT_GE(failures, 10u);
  EXPECT_FALSE(log.Has("OggStream::Run NumFails >= 10"));
}

// The built-in track is written to disk so the reference decoder reads the same bytes. SaveStream
// seeks back to 0, so the stream can still be opened.
TEST(OggStream, TheBuiltInTrackPlaysAsTheReferenceDecoderDecodesItAndLoops) {
  TempDir dir;
  Ogre::DataStreamPtr track = BuiltInTrack();
  ASSERT_TRUE(track);
  SaveStream(track, dir / "music01.ogg");
  const std::vector<int16_t> reference = WithoutSilence(DecodeWithOggdec(dir / "music01.ogg", dir));
  // At 88200 samples per second, 10 × 176400 / 2 samples is ten seconds.
  ASSERT_GT(reference.size(), 10 * kBytesPerSecond / 2);

  DiskDevice device(dir / "out.raw");
  ASSERT_EQ(S_OK, device.result());
  COggStream stream;
  ASSERT_TRUE(stream.Init());
  ASSERT_TRUE(stream.Open(track));
  // 529200 bytes is three seconds of 44.1 kHz 16-bit stereo.
  EXPECT_EQ(529200u, stream.GetSoundStream()->GetBufferSize());
  ASSERT_TRUE(stream.Play(true));
  // The track once and five more seconds of its second round.
  const size_t wanted = reference.size() * 2 + 5 * kBytesPerSecond;
  ASSERT_TRUE(WaitUntil([&] { return stream.GetSoundStream()->GetPlayedBytes() > 0; }));
  HeardSoFar heard(dir / "out.raw");
  const bool done = WaitUntil([&] { return heard.Update().size() * 2 >= wanted; }, 120000, 50);
  ShutdownDirectSound();
  ASSERT_TRUE(done);
  EXPECT_EQ(COggStream::kPlayingLooped, stream.GetState());

  const std::vector<int16_t>& all = heard.Update();
  ASSERT_GE(all.size() * 2, wanted);
  EXPECT_TRUE(std::equal(reference.begin(), reference.end(), all.begin()))
      << "the first round differs from the reference decoding";
  // again counts the samples after the first round. It must fit inside reference for the second
  // comparison, and it does: the reference is over ten seconds, and about five seconds past it are
  // awaited.
  const size_t again = all.size() - reference.size();
  EXPECT_TRUE(std::equal(all.begin() + reference.size(), all.end(), reference.begin()))
      << "the second round does not start over (" << again << " samples compared)";
}

}  // namespace
