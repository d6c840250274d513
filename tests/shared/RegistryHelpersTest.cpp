/*
 * Tests the registry string and DWORD helpers against a registry redirected into a temporary
 * directory. It also tests RandomInRange, IsCelsiusDefault, the file helpers and cycle
 * measurement.
 */
#include "shared/RegistryHelpers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

namespace {

const wchar_t* kKey = L"Software\\Halvenor\\Quillmere 3D Screensaver";

class RegistryHelpers : public ::testing::Test {
 protected:
  // Each test starts with an empty registry of its own, and the root is cleared afterwards.
  void SetUp() override { plat::SetRegistryRoot(m_Root.path()); }
  void TearDown() override { plat::SetRegistryRoot(""); }
  TempDir m_Root;
};

TEST_F(RegistryHelpers, StringsRoundTripWithoutStrayCharacters) {
  // Multi-line text must round-trip with its newline intact.
  ASSERT_EQ(0, RegWriteString(HKEY_LOCAL_MACHINE, kKey, L"PlayList", L"/music/a.ogg\n/music/b.ogg", true));
  ASSERT_EQ(0, RegWriteString(HKEY_LOCAL_MACHINE, kKey, L"AppPath", L"short", false));
  std::wstring out;
  ASSERT_EQ(0, RegReadString(HKEY_LOCAL_MACHINE, kKey, L"PlayList", out, true));
  EXPECT_EQ(L"/music/a.ogg\n/music/b.ogg", out);
  // A shorter text over a longer one: nothing of the old one shows.
  ASSERT_EQ(0, RegWriteString64(HKEY_LOCAL_MACHINE, kKey, L"PlayList", L"/c.ogg"));
  ASSERT_EQ(0, RegReadString(HKEY_LOCAL_MACHINE, kKey, L"PlayList", out, false));
  EXPECT_EQ(L"/c.ogg", out);

  // The stored size is the text's own: no terminator.
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key));
  DWORD type = 0, size = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"AppPath", nullptr, &type, nullptr, &size));
  EXPECT_EQ(5 * sizeof(wchar_t), size);
  RegCloseKey(key);
}

// Each case must return E_FAIL and leave the caller's string untouched: a value of the wrong type,
// a missing value, a missing key, and a value written as empty.
TEST_F(RegistryHelpers, ReadFailuresLeaveTheOutputUnchanged) {
  DWORD number = 7;
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &key, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"Number", 0, REG_DWORD,
                                          reinterpret_cast<const BYTE*>(&number), sizeof(number)));
  RegCloseKey(key);
  // An empty string written here reads back as missing, as the last case expects.
  ASSERT_EQ(0, RegWriteString(HKEY_LOCAL_MACHINE, kKey, L"Empty", L"", false));

  struct Case {
    const wchar_t* subKey;
    const wchar_t* value;
  } cases[] = {
      {kKey, L"Number"},          // REG_DWORD
      {kKey, L"Missing"},         // no such value
      {L"Software\\Nope", L"X"},  // no such key
      {kKey, L"Empty"},           // written empty: reads as missing
  };
  for (const auto& c : cases) {
    std::wstring out = L"unchanged";
    EXPECT_EQ(E_FAIL, RegReadString(HKEY_LOCAL_MACHINE, c.subKey, c.value, out, true)) << c.value;
    EXPECT_EQ(L"unchanged", out) << c.value;
  }

  DWORD read = 0;
  // RegReadDword reads only REG_DWORD values. On a string value or a missing value it returns
  // E_FAIL.
  EXPECT_EQ(0, RegReadDword(HKEY_LOCAL_MACHINE, kKey, L"Number", &read, false));
  EXPECT_EQ(7u, read);
  EXPECT_EQ(E_FAIL, RegReadDword(HKEY_LOCAL_MACHINE, kKey, L"Empty", &read, false));
  EXPECT_EQ(E_FAIL, RegReadDword(HKEY_LOCAL_MACHINE, kKey, L"Missing", &read, false));
}

TEST(SystemHelpers, RandomInRangeStaysInItsBounds) {
  // Both bounds are inclusive. Equal bounds always give that single value, and 1000 draws are
  // expected to reach every value of a three-wide range, negative ones included.
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(5, RandomInRange(5, 5));
  std::set<int> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(RandomInRange(0, 2));
  EXPECT_EQ((std::set<int>{0, 1, 2}), seen);
  std::set<int> negative;
  for (int i = 0; i < 1000; ++i) negative.insert(RandomInRange(-3, -1));
  EXPECT_EQ((std::set<int>{-3, -2, -1}), negative);
}

TEST(SystemHelpers, CelsiusIsTheDefaultOutsideTheFahrenheitCountries) {
  struct Case {
    const char* locale;
    bool celsius;
  } cases[] = {
      {"en_US.UTF-8", false}, {"es_US.UTF-8", false}, {"en_BZ", false}, {"de_DE.UTF-8", true},
      {"fr_FR@euro", true},   {"ru_RU.UTF-8", true},  {"en_GB.UTF-8", true}, {"C", true},
      {"", true},             {"xx_ZZ.UTF-8", true},
  };
  // The three variables are saved and cleared so the host environment cannot outrank LANG in the
  // table's cases. The text is copied into keep because a later setenv may invalidate the pointer
  // getenv returned.
  const char* saved[3];
  const char* vars[3] = {"LC_ALL", "LC_MEASUREMENT", "LANG"};
  std::string keep[3];
  for (int i = 0; i < 3; ++i) {
    saved[i] = getenv(vars[i]);
    if (saved[i]) keep[i] = saved[i];
    unsetenv(vars[i]);
  }
  for (const auto& c : cases) {
    // Only LANG varies here. Empty, "C" and unknown locales must all default to Celsius.
    setenv("LANG", c.locale, 1);
    EXPECT_EQ(c.celsius, IsCelsiusDefault()) << c.locale;
  }
  // The measurement category outranks LANG, and LC_ALL outranks both.
  setenv("LANG", "de_DE.UTF-8", 1);
  setenv("LC_MEASUREMENT", "en_US.UTF-8", 1);
  EXPECT_FALSE(IsCelsiusDefault());
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_TRUE(IsCelsiusDefault());
  // Restores each variable exactly as it was, unsetting those that were absent before the test.
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) setenv(vars[i], keep[i].c_str(), 1);
    else unsetenv(vars[i]);
  }
}

TEST(SystemHelpers, FilesAndDirectories) {
  TempDir dir;
  std::string file = dir / "data.bin";
  std::ofstream(file) << "12345";
  // FileExists accepts a directory as well as a file, and returns false for an empty path.
  EXPECT_TRUE(FileExists(std::wstring(dir.path().begin(), dir.path().end()).c_str()));
  EXPECT_TRUE(FileExists(std::wstring(file.begin(), file.end()).c_str()));
  EXPECT_FALSE(FileExists(L"/no/such/file"));
  EXPECT_FALSE(FileExists(L""));

  bool opened = false;
  EXPECT_EQ(5, GetFileLength(file.c_str(), &opened));
  EXPECT_TRUE(opened);
  // A missing file gives length 0 and sets the opened flag to false. A null flag pointer is also
  // accepted.
  EXPECT_EQ(0, GetFileLength("/no/such/file", &opened));
  EXPECT_FALSE(opened);
  EXPECT_EQ(0, GetFileLength("/no/such/file", nullptr));
}

// Throws makes MeasureCycles return its all-ones failure value, ~0ull. Nothing must return
// anything below it.
void Throws(int) { throw 1; }
void Nothing(int) {}

TEST(SystemHelpers, CycleMeasurement) {
  EXPECT_EQ(~0ull, MeasureCycles(Throws, 0));
  EXPECT_LT(MeasureCycles(Nothing, 0), ~0ull);
#if defined(__x86_64__) || defined(__i386__)
  // Any real processor counts some tens of MHz at the very least.
  EXPECT_GT(EstimateCpuClockMhz(), 10);
#endif
  EXPECT_FALSE(IsRunningOnWow64());
}

}  // namespace
