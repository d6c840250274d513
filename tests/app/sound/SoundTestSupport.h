// Shared pieces of the sound tests: the audio device on SDL's disk driver,
// raw sample files, reference decodings and a log that the tests can read.
#pragma once

#include "app/sound/SoundOutput.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <OgreLogManager.h>
#include <OgreZip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace sound_test {

constexpr size_t kBytesPerSecond = 176400;  // 44.1 kHz, 16-bit, stereo

// The audio device opened on SDL's disk driver, which writes everything it
// plays to a file: 2048 frames per millisecond, far faster than real time.
class DiskDevice {
 public:
  explicit DiskDevice(const std::string& file, const char* driver = "disk") : m_File(file) {
    setenv("SDL_AUDIODRIVER", driver, 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    m_Result = InitDirectSound(nullptr);
  }
  ~DiskDevice() { ShutdownDirectSound(); }
  HRESULT result() const { return m_Result; }
  size_t Size() const {
    std::error_code ec;
    auto size = std::filesystem::file_size(m_File, ec);
    return ec ? 0 : static_cast<size_t>(size);
  }
  // Waits until the device has written at least bytes.
  bool WaitForSize(size_t bytes, int deadlineMs = 120000) const {
    return WaitUntil([&] { return Size() >= bytes; }, deadlineMs, 5);
  }

 private:
  std::string m_File;
  HRESULT m_Result = E_FAIL;
};

// The stereo frames that are not silent, in order: what was heard, without
// the silence around and between the plays.
inline std::vector<int16_t> WithoutSilence(const std::vector<int16_t>& samples) {
  std::vector<int16_t> out;
  out.reserve(samples.size());
  for (size_t i = 0; i + 1 < samples.size(); i += 2) {
    if (samples[i] || samples[i + 1]) {
      out.push_back(samples[i]);
      out.push_back(samples[i + 1]);
    }
  }
  return out;
}

// The samples of a raw file from byte from on (even), whole frames only.
inline std::vector<int16_t> ReadSamples(const std::string& path, size_t from = 0) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const size_t size = static_cast<size_t>(in.tellg());
  if (from >= size) return {};
  std::vector<int16_t> samples((size - from) / 4 * 2);
  in.seekg(static_cast<std::streamoff>(from));
  in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
  samples.resize(static_cast<size_t>(in.gcount()) / 4 * 2);
  return samples;
}

// Reads what a device appends to its file, a piece at a time, keeping only
// what is not silent.
class HeardSoFar {
 public:
  explicit HeardSoFar(std::string path) : m_Path(std::move(path)) {}
  const std::vector<int16_t>& Update() {
    const std::vector<int16_t> more = ReadSamples(m_Path, m_Read);
    m_Read += more.size() * 2;
    const std::vector<int16_t> loud = WithoutSilence(more);
    m_Heard.insert(m_Heard.end(), loud.begin(), loud.end());
    return m_Heard;
  }

 private:
  std::string m_Path;
  size_t m_Read = 0;
  std::vector<int16_t> m_Heard;
};

// Decodes an Ogg Vorbis file with the reference decoder (raw 16-bit
// little-endian samples).
inline std::vector<int16_t> DecodeWithOggdec(const std::string& ogg, const TempDir& dir) {
  const std::string raw = dir / "reference.raw";
  const std::string command = "oggdec --quiet --raw --output '" + raw + "' '" + ogg + "'";
  if (std::system(command.c_str()) != 0) return {};
  return ReadSamples(raw);
}

// The built-in music track from the start-up archive.
inline Ogre::DataStreamPtr BuiltInTrack() {
  static Ogre::ZipArchiveFactory factory;
  static std::shared_ptr<Ogre::Archive> archive(
      factory.createInstance(std::string(QM_BIN_DIR) + "/StartupResources.dat", true),
      [](Ogre::Archive* a) { factory.destroyInstance(a); });
  static bool loaded = (archive->load(), true);
  (void)loaded;
  return archive->open("music01.ogg", true);
}

inline void SaveStream(const Ogre::DataStreamPtr& stream, const std::string& path) {
  std::vector<char> data(stream->size());
  stream->read(data.data(), data.size());
  stream->seek(0);
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string Fixture(const std::string& name) {
  return std::string(QM_SOUND_FIXTURES) + "/" + name;
}

inline Ogre::DataStreamPtr FileStream(const std::string& path) {
  auto* in = new std::ifstream(path, std::ios::binary);
  return Ogre::DataStreamPtr(new Ogre::FileStreamDataStream(in, true));
}

// The program's log, kept in memory for the test.
class LogCapture : public Ogre::LogListener {
 public:
  LogCapture() {
    m_Manager = std::make_unique<Ogre::LogManager>();
    m_Manager->createLog("sound-test.log", true, false, true)->addListener(this);
  }
  ~LogCapture() override { m_Manager->getDefaultLog()->removeListener(this); }
  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool,
                     const Ogre::String&, bool&) override {
    m_Text += message + "\n";
  }
  bool Has(const std::string& line) const { return m_Text.find(line) != std::string::npos; }
  const std::string& Text() const { return m_Text; }

 private:
  std::unique_ptr<Ogre::LogManager> m_Manager;
  std::string m_Text;
};

}  // namespace sound_test
