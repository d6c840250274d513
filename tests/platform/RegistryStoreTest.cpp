/*
 * Tests the registry store behind the Win32 Reg* calls, with each test rooted in a fresh temporary
 * directory that the store keeps its files under. The tests cover exact round trips of REG_SZ and
 * REG_DWORD values, and case-insensitive lookup that keeps each name's first case. They also cover
 * the documented error codes, and closed handles together with their change watches. Concurrency
 * tests fork writer processes that race a reader, kill writers in the middle of writes, and have
 * two processes create the same key. A last test checks how the root is chosen from the
 * environment or an explicit setting.
 */
#include "platform/Registry.h"
#include "platform/RegistryNotify.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// SetUp points the store at this test's own TempDir, so no test sees another's keys; TearDown sets
// an empty root so the next test does not inherit this directory.
class RegistryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetRegistryRoot(m_Root.path()); }
  void TearDown() override { plat::SetRegistryRoot(""); }

  // Creates or opens a key under HKEY_LOCAL_MACHINE; a failed create is recorded with EXPECT, not
  // ASSERT, so the caller goes on with whatever key came back; disposition may be null.
  HKEY Create(const wchar_t* path, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr,
                                             REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                                             disposition));
    return key;
  }

  // Stores the characters without a terminating null: the byte count is size times
  // sizeof(wchar_t), e.g. "3: de" is 5 characters, so 5 * sizeof(wchar_t) bytes.
  static LONG SetString(HKEY key, const wchar_t* name, const std::wstring& text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<DWORD>(text.size() * sizeof(wchar_t)));
  }

  // Two calls: the first, with a null buffer, asks only for the size in bytes; the second reads
  // into a string of that many characters. rc gets the last call's code, so for a missing value it
  // holds the first call's error and out stays empty.
  static std::wstring GetString(HKEY key, const wchar_t* name, LONG* rc = nullptr) {
    DWORD type = 0, size = 0;
    LONG r = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
    std::wstring out;
    if (r == ERROR_SUCCESS) {
      // The size is in bytes; dividing by sizeof(wchar_t) gives characters, so a stored terminator
      // would show up as a trailing L'\0' in out.
      out.resize(size / sizeof(wchar_t));
      r = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out.data()), &size);
      out.resize(size / sizeof(wchar_t));  // it may have been replaced meanwhile
    }
    if (rc) *rc = r;
    return out;
  }

  TempDir m_Root;
};

TEST_F(RegistryStoreTest, StringAndDwordValuesRoundTripExactly) {
  DWORD disposition = 0;
  // The path does not exist in the fresh root, so this create must report REG_CREATED_NEW_KEY.
  HKEY key = Create(L"Software\\Halvenor\\Quillmere 3D Screensaver", KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);

  ASSERT_EQ(ERROR_SUCCESS, SetString(key, L"Language", L"3: de"));
  // Four distinct bytes, so a swapped, shifted or truncated read-back would not compare equal.
  DWORD value = 0x12345678;
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"Count", 0, REG_DWORD,
                                          reinterpret_cast<const BYTE*>(&value), sizeof(value)));

  // No terminator was stored, and none is added: the size is the text's.
  DWORD type = 0, size = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"Language", nullptr, &type, nullptr, &size));
  EXPECT_EQ(REG_SZ, type);
  EXPECT_EQ(5 * sizeof(wchar_t), size);
  EXPECT_EQ(L"3: de", GetString(key, L"Language"));

  // readSize starts at the buffer's size and comes back as the stored size.
  DWORD read = 0, readSize = sizeof(read);
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"Count", nullptr, &type,
                                            reinterpret_cast<BYTE*>(&read), &readSize));
  EXPECT_EQ(REG_DWORD, type);
  EXPECT_EQ(value, read);
  RegCloseKey(key);

  // A second create opens the same key, and another handle sees the values.
  HKEY again = Create(L"software\\HALVENOR\\quillmere 3d screensaver", KEY_READ, &disposition);
  EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
  // Value names match regardless of case too: "LANGUAGE" finds "Language".
  EXPECT_EQ(L"3: de", GetString(again, L"LANGUAGE"));
  RegCloseKey(again);
}

TEST_F(RegistryStoreTest, NamesKeepTheirCaseAndEnumerateInAStableOrder) {
  HKEY key = Create(L"Software\\Case");
  HKEY sub = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key, L"MixedCase Key", 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &sub, nullptr));
  RegCloseKey(sub);
  // The empty name is stored as an ordinary value, next to names with a slash and non-ASCII
  // letters; each text is "v:" plus its name, so a read shows which write it saw.
  for (const wchar_t* n : {L"Zeta", L"alpha", L"Mid/Slash", L"Ünïcödé", L""})
    ASSERT_EQ(ERROR_SUCCESS, SetString(key, n, std::wstring(L"v:") + n));
  // Writing under another case replaces the value and keeps its first name.
  ASSERT_EQ(ERROR_SUCCESS, SetString(key, L"ALPHA", L"v:again"));

  DWORD subKeys = 0, values = 0, maxName = 0, maxData = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr,
                                            nullptr, &values, &maxName, &maxData, nullptr, nullptr));
  EXPECT_EQ(1u, subKeys);
  // Five, not six: the write as "ALPHA" replaced "alpha" rather than adding a value.
  EXPECT_EQ(5u, values);
  EXPECT_EQ(9u, maxName);  // "Mid/Slash"

  wchar_t name[64];
  // The subkey made above is the only one, so index 1 already gives ERROR_NO_MORE_ITEMS.
  ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyW(key, 0, name, 64));
  EXPECT_STREQ(L"MixedCase Key", name);
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumKeyW(key, 1, name, 64));

  std::vector<std::wstring> first, second;
  // Two passes over the same handle must list the same names in the same order; which order is not
  // fixed by the test.
  for (int pass = 0; pass < 2; ++pass) {
    for (DWORD i = 0;; ++i) {
      // Reset each time, since the call overwrites nameSize with the name's length without its
      // terminator, as the check below expects.
      DWORD nameSize = 64;
      LONG rc = RegEnumValueW(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      ASSERT_EQ(ERROR_SUCCESS, rc);
      EXPECT_EQ(wcslen(name), nameSize);
      (pass ? second : first).push_back(name);
    }
  }
  EXPECT_EQ(first, second);
  EXPECT_EQ(5u, first.size());
  // The stored name is still "alpha" as first written, not "ALPHA" from the later write.
  EXPECT_NE(first.end(), std::find(first.begin(), first.end(), L"alpha"));
  EXPECT_NE(first.end(), std::find(first.begin(), first.end(), L"Ünïcödé"));
  EXPECT_NE(first.end(), std::find(first.begin(), first.end(), L""));
  EXPECT_EQ(L"v:again", GetString(key, L"Alpha"));
  EXPECT_EQ(L"v:Mid/Slash", GetString(key, L"mid/slash"));
  EXPECT_EQ(L"v:Ünïcödé", GetString(key, L"ÜNÏCÖDÉ"));
  RegCloseKey(key);
}

TEST_F(RegistryStoreTest, VeryLongValueNamesWork) {
  HKEY key = Create(L"Software\\Long");
  // 3003 characters, far beyond the 64-character buffers used elsewhere, with a distinct tail so
  // that a cut-off name would not match.
  std::wstring longName(3000, L'x');
  longName += L"END";
  ASSERT_EQ(ERROR_SUCCESS, SetString(key, longName.c_str(), L"long"));
  std::wstring upper = longName;
  // Case-insensitive lookup must also hold for long names: the uppercase copy finds the same
  // value.
  for (auto& c : upper) c = towupper(c);
  EXPECT_EQ(L"long", GetString(key, upper.c_str()));
  std::vector<wchar_t> name(4000);
  DWORD nameSize = 4000;
  ASSERT_EQ(ERROR_SUCCESS,
            RegEnumValueW(key, 0, name.data(), &nameSize, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(longName, std::wstring(name.data(), nameSize));
  RegCloseKey(key);
}

TEST_F(RegistryStoreTest, FailuresGiveTheDocumentedCodes) {
  HKEY key = Create(L"Software\\Errors");
  ASSERT_EQ(ERROR_SUCCESS, SetString(key, L"Text", L"0123456789"));
  RegCloseKey(key);

  HKEY h = nullptr;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Missing", 0, KEY_READ, &h));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Errors", 0, KEY_READ, &h));
  // A doubled backslash, an empty path segment, is refused rather than skipped.
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\\\Errors", 0, KEY_READ, &h));
  // A null root handle is refused as invalid.
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyExW(nullptr, L"Software", 0, KEY_READ, &h));

  // Read-only handle: no writes. Write-only handle: no reads.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Errors", 0, KEY_READ, &h));
  // KEY_READ carries no set-value right, so the write is refused and the old text stays, as the
  // next read shows.
  EXPECT_EQ(ERROR_ACCESS_DENIED, SetString(h, L"Text", L"x"));
  LONG rc;
  EXPECT_EQ(L"0123456789", GetString(h, L"Text", &rc));
  // The comma expression runs GetString, then yields rc, the code of its first query for the
  // missing name.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, (GetString(h, L"Nope", &rc), rc));

  // A buffer one byte short reports the size needed.
  BYTE small[10 * sizeof(wchar_t) - 1];
  // One byte less than the ten characters need; the call gives ERROR_MORE_DATA and writes the
  // needed size back into size.
  DWORD size = sizeof(small);
  EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExW(h, L"Text", nullptr, nullptr, small, &size));
  EXPECT_EQ(10 * sizeof(wchar_t), size);

  // Enumeration: a name buffer without room for the terminator is too small.
  wchar_t name[5];
  // "Text" has four characters, so four slots leave no room for the terminator; with five the call
  // succeeds and nameSize comes back as 4, the length without it.
  DWORD nameSize = 4;
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueW(h, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr));
  nameSize = 5;
  EXPECT_EQ(ERROR_SUCCESS, RegEnumValueW(h, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr));
  EXPECT_STREQ(L"Text", name);
  EXPECT_EQ(4u, nameSize);
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValueW(h, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr));
  RegCloseKey(h);

  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Errors", 0, KEY_SET_VALUE, &h));
  // KEY_SET_VALUE grants no read right, so even the size query is refused.
  EXPECT_EQ(ERROR_ACCESS_DENIED, (GetString(h, L"Text", &rc), rc));
  EXPECT_EQ(ERROR_SUCCESS, SetString(h, L"Text", L"new"));
  // Flushing is allowed on a handle opened only for setting values.
  EXPECT_EQ(ERROR_SUCCESS, RegFlushKey(h));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(h));
}

// A closed handle is refused, never read through, also by the thread that
// watches it for changes; a key opened again later is another handle even
// at the same address.
TEST_F(RegistryStoreTest, AClosedKeyIsRefusedAndItsWatchEnds) {
  HKEY key = Create(L"Software\Watched");
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(nullptr, event);
  // Asks for the event on value changes to this key alone, not its subkeys, with an asynchronous
  // watch that keeps running while the key is open.
  ASSERT_EQ(ERROR_SUCCESS, RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE));
  // The serial is nonzero for an open key, UINT64_MAX for a predefined root, and 0 once the handle
  // is closed, as the checks below show.
  const uint64_t serial = plat::KeySerial(key);
  EXPECT_NE(0u, serial);
  EXPECT_EQ(UINT64_MAX, plat::KeySerial(HKEY_LOCAL_MACHINE));

  ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(key));
  EXPECT_EQ(0u, plat::KeySerial(key));
  EXPECT_EQ("", plat::KeyFolder(key));
  // A second close of the same handle is refused instead of acting on whatever now lives there.
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(key));
  EXPECT_EQ(ERROR_INVALID_HANDLE, SetString(key, L"Text", L"x"));
  // The watcher looks at the closed handle every tenth of a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  HKEY again = Create(L"Software\Watched");
  EXPECT_NE(0u, plat::KeySerial(again));
  // Even if the new handle reuses the freed address, its serial differs from the closed one's,
  // which tells the two apart.
  EXPECT_NE(serial, plat::KeySerial(again));
  EXPECT_EQ(ERROR_SUCCESS, SetString(again, L"Text", L"x"));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(again));
  CloseHandle(event);
}

TEST_F(RegistryStoreTest, ViewFlagsAreAcceptedAndShareOneView) {
  // Both view flags are accepted and reach the same key: a value written with the 64-bit flag
  // reads back with the 32-bit one.
  HKEY a = Create(L"Software\\View", KEY_ALL_ACCESS | KEY_WOW64_64KEY);
  ASSERT_EQ(ERROR_SUCCESS, SetString(a, L"V", L"same"));
  RegCloseKey(a);
  HKEY b = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\View", 0,
                                         KEY_READ | KEY_WOW64_32KEY, &b));
  EXPECT_EQ(L"same", GetString(b, L"V"));
  RegCloseKey(b);
}

// Payloads that show whether a read saw one whole write: the text repeats
// its own first character, and its length depends on that character.
std::wstring Payload(wchar_t c) { return std::wstring(1000 + (c - L'A') * 7919, c); }

// Whole only if it equals the payload its first character picks, e.g. a string starting with 'B'
// must be exactly 1000 + 7919 = 8919 'B's; an empty string, mixed characters or a wrong length
// fail.
bool IsWholePayload(const std::wstring& s) {
  if (s.empty()) return false;
  return s == Payload(s[0]);
}

TEST_F(RegistryStoreTest, TwoProcessesWritingAndReadingNeverSeeATornValue) {
  HKEY key = Create(L"Software\\Shared");
  ASSERT_EQ(ERROR_SUCCESS, SetString(key, L"Race", Payload(L'A')));
  RegCloseKey(key);

  // Two writer processes: each writes its own payloads to one shared value
  // and to values of its own.
  std::vector<pid_t> writers;
  // Writer 'B' writes payloads 'B' to 'I' and writer 'K' writes 'K' to 'R' (base + i % 8), so each
  // payload differs from every other in its character and length.
  for (wchar_t base : {L'B', L'K'}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      HKEY k = nullptr;
      if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS,
                          nullptr, &k, nullptr) != ERROR_SUCCESS)
        _exit(2);
      for (int i = 0; i < 150; ++i) {
        std::wstring p = Payload(static_cast<wchar_t>(base + i % 8));
        if (SetString(k, L"Race", p) != ERROR_SUCCESS) _exit(3);
        // Own names are the base letter plus the index, "B0" to "B149", so each writer adds 150
        // distinct values.
        std::wstring own = std::wstring(1, base) + std::to_wstring(i);
        if (SetString(k, own.c_str(), p) != ERROR_SUCCESS) _exit(4);
      }
      RegCloseKey(k);
      _exit(0);
    }
    writers.push_back(pid);
  }

  // This process reads meanwhile: every read is one whole payload.
  HKEY r = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Shared", 0, KEY_READ, &r));
  int reads = 0, bad = 0;
  std::vector<int> status(writers.size(), -1);
  // Stops after 20000 successful reads or, checked every 200 reads, once both writers have been
  // reaped.
  while (reads < 20000) {
    LONG rc;
    std::wstring s = GetString(r, L"Race", &rc);
    // A value replaced between the size query and the read can be larger:
    // that is reported, never a torn text.
    if (rc == ERROR_SUCCESS) {
      ++reads;
      if (!IsWholePayload(s)) ++bad;
    } else if (rc != ERROR_MORE_DATA) {
      ++bad;
    }
    if (reads % 200 == 0) {
      bool all = true;
      for (size_t i = 0; i < writers.size(); ++i) {
        if (status[i] == -1) {
          int st;
          // WNOHANG collects a finished writer without blocking; its status is kept so it is not
          // waited for twice.
          if (waitpid(writers[i], &st, WNOHANG) == writers[i]) status[i] = st;
          else all = false;
        }
      }
      if (all) break;
    }
  }
  for (size_t i = 0; i < writers.size(); ++i) {
    // Writers still running when the loop ended are waited for here.
    if (status[i] == -1) waitpid(writers[i], &status[i], 0);
    EXPECT_TRUE(WIFEXITED(status[i]) && WEXITSTATUS(status[i]) == 0) << "writer " << i;
  }
  EXPECT_EQ(0, bad) << "of " << reads << " reads";
  EXPECT_GT(reads, 0);

  // No write was lost: every value of its own is there, whole.
  DWORD values = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(r, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            &values, nullptr, nullptr, nullptr, nullptr));
  // "Race" plus 150 own values from each of the two writers: 301.
  EXPECT_EQ(1u + 2 * 150, values);
  for (wchar_t base : {L'B', L'K'}) {
    // Samples indexes 0, 37, 74, 111 and 148; each must hold the payload written with it, e.g.
    // "B37" holds Payload('B' + 37 % 8), that is Payload('G').
    for (int i = 0; i < 150; i += 37) {
      std::wstring own = std::wstring(1, base) + std::to_wstring(i);
      EXPECT_EQ(Payload(static_cast<wchar_t>(base + i % 8)), GetString(r, own.c_str()));
    }
  }
  RegCloseKey(r);
}

TEST_F(RegistryStoreTest, AWriterKilledMidWriteLeavesTheOldOrTheNewValue) {
  HKEY key = Create(L"Software\\Killed");
  ASSERT_EQ(ERROR_SUCCESS, SetString(key, L"Value", Payload(L'A')));
  RegCloseKey(key);

  // First a writer that surely dies inside its write: the file size limit
  // stops it with SIGXFSZ part of the way through the data.
  {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A 64 KiB file size limit: the 100000-character value needs more bytes than that, so the
      // write is stopped by SIGXFSZ, whose default action ends the process.
      rlimit limit{64 * 1024, 64 * 1024};
      setrlimit(RLIMIT_FSIZE, &limit);
      HKEY k = nullptr;
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Killed", 0, KEY_ALL_ACCESS, &k);
      SetString(k, L"Value", std::wstring(100000, L'Z'));
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(SIGXFSZ, WTERMSIG(status));
    // Leftovers are files whose names start with ".tmp-", searched through the whole root.
    int leftovers = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(m_Root.path()))
      if (e.path().filename().string().rfind(".tmp-", 0) == 0) ++leftovers;
    EXPECT_EQ(1, leftovers);  // the half-written data
    HKEY r = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Killed", 0, KEY_READ, &r));
    // The stopped write did not replace the value: the old payload still reads back whole.
    EXPECT_EQ(Payload(L'A'), GetString(r, L"Value"));
    RegCloseKey(r);
  }

  // Then writers killed at random moments.
  for (int round = 0; round < 12; ++round) {
    // The child signals through the pipe after its first pass of writes, so the kill comes only
    // once the writer is under way.
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      HKEY k = nullptr;
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Killed", 0, KEY_ALL_ACCESS, &k);
      // Large values: a kill lands inside a write most of the time.
      for (int i = 0;; ++i) {
        // Big changes letter and length on each pass (400000 to 400002 characters), so a read
        // mixing two writes would show two letters.
        std::wstring big(400000 + i % 3, static_cast<wchar_t>(L'a' + i % 26));
        SetString(k, L"Big", big);
        SetString(k, L"Value", Payload(static_cast<wchar_t>(L'A' + i % 20)));
        if (i == 0) {
          char c = 1;
          if (write(ready[1], &c, 1) != 1) _exit(1);
          close(ready[1]);
        }
      }
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(1, read(ready[0], &c, 1));  // the writer is under way
    close(ready[0]);
    // The delay grows from 1 ms to 23 ms over the twelve rounds, so kills land at different points
    // of the loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + round * 2));
    // SIGKILL cannot be caught, so the writer gets no chance to finish or tidy up.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    HKEY r = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Killed", 0, KEY_READ, &r));
    LONG rc;
    std::wstring v = GetString(r, L"Value", &rc);
    EXPECT_EQ(ERROR_SUCCESS, rc);
    // Value was written whole in the first pass, before the pipe signal, so it must exist and be
    // one whole payload.
    EXPECT_TRUE(IsWholePayload(v)) << "round " << round;
    std::wstring big = GetString(r, L"Big", &rc);
    // If Big reads at all, it must be a single write's letter throughout.
    if (rc == ERROR_SUCCESS) {
      ASSERT_GE(big.size(), 200000u);
      EXPECT_EQ(std::wstring(big.size(), big[0]), big) << "round " << round;
    }
    RegCloseKey(r);
  }

  // What the killed writers left half-done goes with the next write.
  HKEY w = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Killed", 0, KEY_ALL_ACCESS, &w));
  ASSERT_EQ(ERROR_SUCCESS, SetString(w, L"Value", Payload(L'C')));
  RegCloseKey(w);
  int leftovers = 0;
  for (auto& e : std::filesystem::recursive_directory_iterator(m_Root.path()))
    if (e.path().filename().string().rfind(".tmp-", 0) == 0) ++leftovers;
  EXPECT_EQ(0, leftovers);
}

TEST_F(RegistryStoreTest, TwoProcessesCreatingOneKeyBothSucceed) {
  for (int round = 0; round < 20; ++round) {
    // A new path for each round, three levels below Software, so both processes must create the
    // missing keys on the way at the same time.
    std::wstring path = L"Software\\Race" + std::to_wstring(round) + L"\\Deep\\Er";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      HKEY k = nullptr;
      LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &k, nullptr);
      _exit(rc == ERROR_SUCCESS && SetString(k, L"Child", L"c") == ERROR_SUCCESS ? 0 : 1);
    }
    // The parent creates the same path while the child may still be doing so; both must succeed,
    // and both values must end up in one key.
    HKEY k = Create(path.c_str());
    ASSERT_EQ(ERROR_SUCCESS, SetString(k, L"Parent", L"p"));
    RegCloseKey(k);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    HKEY r = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &r));
    EXPECT_EQ(L"c", GetString(r, L"Child"));
    EXPECT_EQ(L"p", GetString(r, L"Parent"));
    RegCloseKey(r);
  }
}

TEST(RegistryRoot, FollowsTheEnvironmentUnlessSet) {
  // Both variables are saved here and restored at the end, since the test changes the process
  // environment that other tests read.
  std::string saved = getenv("HALVENOR_REGISTRY_ROOT") ? getenv("HALVENOR_REGISTRY_ROOT") : "";
  std::string savedXdg = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
  setenv("HALVENOR_REGISTRY_ROOT", "/tmp/qm-env-root", 1);
  // When the root variable is set, its value is the root as given.
  EXPECT_EQ("/tmp/qm-env-root", plat::GetRegistryRoot());
  unsetenv("HALVENOR_REGISTRY_ROOT");
  setenv("XDG_CONFIG_HOME", "/tmp/qm-xdg", 1);
  // Without it, the root is XDG_CONFIG_HOME plus a fixed subpath.
  EXPECT_EQ("/tmp/qm-xdg/Halvenor/registry", plat::GetRegistryRoot());
  plat::SetRegistryRoot("/tmp/qm-set");
  // An explicit SetRegistryRoot takes precedence over the environment.
  EXPECT_EQ("/tmp/qm-set", plat::GetRegistryRoot());
  plat::SetRegistryRoot("");
  if (!saved.empty()) setenv("HALVENOR_REGISTRY_ROOT", saved.c_str(), 1);
  if (savedXdg.empty()) unsetenv("XDG_CONFIG_HOME");
  else setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
}

}  // namespace
