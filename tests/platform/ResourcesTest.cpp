/*
 * Checks that resources built into the test program are found by number and by name, that name
 * lookup ignores case, and that an unknown number, another resource type or an unknown name finds
 * nothing.
 */
#include "platform/Resources.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Returns the RCDATA resource's bytes as a string, sized by SizeofResource since the data has no
// terminator; "<missing>" stands in when the lookup fails, so a failed expectation prints a
// readable value.
std::string ResourceText(LPCWSTR name) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC res = FindResourceW(module, name, RT_RCDATA);
  if (!res) return "<missing>";
  DWORD size = SizeofResource(module, res);
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, res)));
  return std::string(bytes, size);
}

TEST(Resources, FindsEmbeddedFilesByIdAndByName) {
  EXPECT_EQ("seven\n", ResourceText(MAKEINTRESOURCEW(7)));
  EXPECT_EQ("named resource bytes", ResourceText(L"shader_cache.bin"));
  EXPECT_EQ("named resource bytes", ResourceText(L"SHADER_CACHE.BIN"));
}

TEST(Resources, MissingResourcesAreNotFound) {
  HMODULE module = GetModuleHandleW(nullptr);
  EXPECT_EQ(nullptr, FindResourceW(module, MAKEINTRESOURCEW(104), RT_RCDATA));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  EXPECT_EQ(nullptr, FindResourceW(module, MAKEINTRESOURCEW(7), MAKEINTRESOURCEW(3)));
  EXPECT_EQ(nullptr, FindResourceW(module, L"other.bin", RT_RCDATA));
  EXPECT_EQ(0u, SizeofResource(module, nullptr));
}

}  // namespace
