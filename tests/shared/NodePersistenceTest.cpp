/*
 * Tests that a Node tree loads from and saves to the registry, and to a text file. Registry values
 * hold strings of the form "<type digit>: <text>", where these tests use 1 for float, 2 for int
 * and 3 for string. The fixture points the registry helpers at a fresh temporary directory before
 * each test. Put writes raw strings for the loader to read, and Stored reads back exactly what the
 * saver wrote. One test switches the process locale, so TearDown restores "C" after each test.
 */
#include "shared/Node.h"
#include "shared/RegistryHelpers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <map>

namespace {

// The key under HKEY_LOCAL_MACHINE that Put, Stored and the Node load and save calls share.
const std::wstring kKey = L"Software\\Halvenor\\Quillmere 3D Screensaver";

class NodePersistence : public ::testing::Test {
 protected:
  // Each test gets its own empty temporary directory as the registry root, so values never carry
  // over between tests.
  void SetUp() override { plat::SetRegistryRoot(m_Root.path()); }
  // The locale reset matters because NumbersUseTheCLocaleWhateverTheUsersLocale sets de_DE. Left
  // in place, that locale would change number formatting in later tests.
  void TearDown() override {
    plat::SetRegistryRoot("");
    std::setlocale(LC_ALL, "C");
  }

  // An empty sub writes into kKey itself; otherwise the value goes into the sub-key below it.
  // ASSERT_EQ inside a void helper ends only this helper on failure, not the calling test.
  static void Put(const std::wstring& name, const std::wstring& text, const std::wstring& sub = L"") {
    std::wstring path = sub.empty() ? kKey : kKey + L"\\" + sub;
    ASSERT_EQ(0, RegWriteString(HKEY_LOCAL_MACHINE, path.c_str(), name.c_str(), text, false));
  }

  // Returns the sentinels "<no key>" or "<missing>" instead of failing, so tests can compare the
  // result directly with EXPECT_EQ.
  static std::wstring Stored(const std::wstring& name, DWORD* size = nullptr) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
      return L"<no key>";
    DWORD type = 0, bytes = 0;
    std::wstring out;
    // The first query, with a null buffer, only yields the byte size. The second query fills a
    // string sized to exactly that many wchar_t, so no terminator is added. For example, "2: -3"
    // stored as 10 bytes reads back as 5 characters.
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS) {
      out.resize(bytes / sizeof(wchar_t));
      RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(out.data()), &bytes);
      if (size) *size = bytes;
    } else {
      out = L"<missing>";
    }
    RegCloseKey(key);
    return out;
  }

  TempDir m_Root;
};

// Integers are scanned with base detection and stop at the first non-digit: "0x1F" gives 31, "010"
// gives 8 and "42px" gives 42. Strings skip leading blanks and end at the first whitespace.
TEST_F(NodePersistence, LoadsTypedValuesAndIgnoresForeignOnes) {
  Put(L"MusicVolumePercentage", L"2: 100");
  Put(L"Language", L"3: de");
  Put(L"Brightness", L"1: 0.250000");
  Put(L"PlayList", L"/home/u/a.ogg");
  Put(L"Hex", L"2: 0x1F");
  Put(L"Octal", L"2: 010");
  Put(L"Trailing", L"2: 42px");
  Put(L"Spaces", L"3:    padded");
  Put(L"Tabbed", L"3: before\tafter");
  Put(L"Colon", L"3:x");

  // An entry set before loading and absent from the registry must survive the load unchanged.
  Node node;
  node.Get(L"Untouched") = NodeValue(5);
  ASSERT_TRUE(node.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
  EXPECT_EQ(100, node.Get(L"MusicVolumePercentage").GetInt());
  EXPECT_EQ(L"de", node.Get(L"Language").GetWString());
  EXPECT_FLOAT_EQ(0.25f, node.Get(L"Brightness").GetFloat());
  EXPECT_EQ(31, node.Get(L"Hex").GetInt());
  EXPECT_EQ(8, node.Get(L"Octal").GetInt());
  EXPECT_EQ(42, node.Get(L"Trailing").GetInt());
  EXPECT_EQ(L"padded", node.Get(L"Spaces").GetWString());
  EXPECT_EQ(L"before", node.Get(L"Tabbed").GetWString());
  EXPECT_EQ(5, node.Get(L"Untouched").GetInt());
  // A value without the "digit: " prefix, or with no blank after the colon, creates no entry at
  // all.
  EXPECT_FALSE(node.HasKey(L"PlayList", NodeValue::kString));
  EXPECT_FALSE(node.HasKey(L"Colon", NodeValue::kString));
}

TEST_F(NodePersistence, AValueThatDoesNotScanKeepsTheDefault) {
  // Each bad value follows a good one of its type: nothing is handed on.
  Put(L"A1", L"2: 17");
  Put(L"A2", L"2: ");
  Put(L"A3", L"2: abc");
  Put(L"B1", L"1: 3.5");
  Put(L"B2", L"1: x");
  Put(L"C1", L"3: text");
  Put(L"C2", L"3:    ");

  Node node;
  // These defaults are set before the load. A value that fails to scan, such as "2: abc" or a
  // string of only blanks, must leave them as they are instead of writing zero or empty.
  node.Get(L"A2") = NodeValue(-1);
  node.Get(L"A3") = NodeValue(-2);
  node.Get(L"B2") = NodeValue(0.5f);
  node.Get(L"C2") = NodeValue(L"default");
  ASSERT_TRUE(node.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
  EXPECT_EQ(17, node.Get(L"A1").GetInt());
  EXPECT_EQ(-1, node.Get(L"A2").GetInt());
  EXPECT_EQ(-2, node.Get(L"A3").GetInt());
  EXPECT_FLOAT_EQ(3.5f, node.Get(L"B1").GetFloat());
  EXPECT_FLOAT_EQ(0.5f, node.Get(L"B2").GetFloat());
  EXPECT_EQ(L"text", node.Get(L"C1").GetWString());
  EXPECT_EQ(L"default", node.Get(L"C2").GetWString());
}

TEST_F(NodePersistence, SavesTheTypedFormExactly) {
  Node node;
  node.Get(L"Int") = NodeValue(-3);
  node.Get(L"Float") = NodeValue(0.25f);
  node.Get(L"Text") = NodeValue(L"fr");
  // Get alone creates an Empty entry, and the save skips it, so no registry value appears for it.
  node.Get(L"Unset");
  ASSERT_TRUE(node.SaveToRegistry(HKEY_LOCAL_MACHINE, kKey));

  DWORD size = 0;
  EXPECT_EQ(L"2: -3", Stored(L"Int", &size));
  // Five characters at two or four bytes each, depending on the platform's wchar_t. The stored
  // size carries no terminator.
  EXPECT_EQ(5 * sizeof(wchar_t), size);  // no terminator
  EXPECT_EQ(L"1: 0.250000", Stored(L"Float"));
  EXPECT_EQ(L"3: fr", Stored(L"Text"));
  EXPECT_EQ(L"<missing>", Stored(L"Unset"));
}

TEST_F(NodePersistence, NumbersUseTheCLocaleWhateverTheUsersLocale) {
  // In German locales the decimal separator is a comma. Saving and loading must still write and
  // parse a point.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  Node node;
  node.Get(L"Float") = NodeValue(1.5f);
  node.Get(L"Int") = NodeValue(2);
  ASSERT_TRUE(node.SaveToRegistry(HKEY_LOCAL_MACHINE, kKey));
  EXPECT_EQ(L"1: 1.500000", Stored(L"Float"));
  EXPECT_EQ(L"2: 2", Stored(L"Int"));
  Node back;
  ASSERT_TRUE(back.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
  EXPECT_FLOAT_EQ(1.5f, back.Get(L"Float").GetFloat());
}

TEST_F(NodePersistence, EmptyStringsAreNotWrittenAndOlderValuesStay) {
  Put(L"PlayListName", L"3: old");
  Put(L"PlayList", L"plain text of the module");
  Node node;
  node.Get(L"PlayListName") = NodeValue(L"");
  // An empty string is skipped on save. The older value stays in place, and foreign values under
  // the key are untouched.
  ASSERT_TRUE(node.SaveToRegistry(HKEY_LOCAL_MACHINE, kKey));
  EXPECT_EQ(L"3: old", Stored(L"PlayListName"));
  EXPECT_EQ(L"plain text of the module", Stored(L"PlayList"));
}

TEST_F(NodePersistence, RoundTripKeepsSixDecimalsAndLongTexts) {
  std::wstring longPath = L"/home/user/Music/A rather long folder name/" + std::wstring(300, L'x') +
                          L"/track \u00E9t\u00E9 \u0416.ogg";
  Node node;
  node.Get(L"Float") = NodeValue(0.1234567f);
  // INT_MIN is spelled this way because the literal 2147483648 does not fit in an int. Writing
  // -2147483648 would negate a wider type.
  node.Get(L"Negative") = NodeValue(-2147483647 - 1);
  node.Get(L"Path") = NodeValue(longPath);
  node.Get(L"Huge") = NodeValue(std::wstring(5000, L'h'));
  node.Get(L"Sub/Inner") = NodeValue(7);
  ASSERT_TRUE(node.SaveToRegistry(HKEY_LOCAL_MACHINE, kKey));
  EXPECT_EQ(L"3: " + longPath, Stored(L"Path"));

  Node back;
  ASSERT_TRUE(back.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
  // Floats are saved with six decimals, so 0.1234567 comes back as 0.123457.
  EXPECT_FLOAT_EQ(0.123457f, back.Get(L"Float").GetFloat());
  EXPECT_EQ(-2147483647 - 1, back.Get(L"Negative").GetInt());
  EXPECT_EQ(longPath, back.Get(L"Path").GetWString());
  EXPECT_EQ(std::wstring(5000, L'h'), back.Get(L"Huge").GetWString());
  EXPECT_EQ(7, back.Get(L"Sub/Inner").GetInt());
}

TEST_F(NodePersistence, AValueReplacesASubKeyOfTheSameName) {
  Put(L"Inner", L"2: 1", L"Twin");
  Put(L"Twin", L"2: 9");
  Node node;
  ASSERT_TRUE(node.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
  // When a value and a sub-key share a name, the value wins after the load and no sub-node is left
  // under that name.
  EXPECT_EQ(9, node.Get(L"Twin").GetInt());
  EXPECT_FALSE(node.HasKey(L"Twin", NodeValue::kNode));
}

TEST_F(NodePersistence, ForeignValueNamesCannotBreakTheLoad) {
  Put(L"Width", L"2: 5");
  // A value name containing "/" is read as a path. This one runs through the int Width, which Get
  // rejects with KeyNotFound, yet the load as a whole must still succeed.
  Put(L"Width/Inner", L"2: 6");  // runs through a value
  Put(L"a/b", L"2: 7");          // makes a sub-node
  Node node;
  node.Get(L"Width") = NodeValue(1);
  ASSERT_TRUE(node.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
  EXPECT_EQ(7, node.Get(L"a/b").GetInt());
}

TEST_F(NodePersistence, AMissingKeyIsTheFirstRun) {
  Node node;
  node.Get(L"CurMonitor") = NodeValue(0);
  // A missing key returns false, the first-run case, and leaves every default in place.
  EXPECT_FALSE(node.LoadFromRegistry(HKEY_LOCAL_MACHINE, L"Software\\Nobody"));
  EXPECT_EQ(0, node.Get(L"CurMonitor").GetInt());
}

TEST(NodeFile, TextFormRoundTrip) {
  TempDir dir;
  std::string file = dir / "settings.txt";
  // Widening char by char is enough because the temporary path is plain ASCII.
  std::wstring wfile(file.begin(), file.end());
  Node node;
  node.Get(L"Float") = NodeValue(0.25f);
  node.Get(L"Int") = NodeValue(-12);
  node.Get(L"Text") = NodeValue(L"Fran\u00E7ais \u0416");
  node.Get(L"Empty");
  node.Get(L"Sub/Deep/Leaf") = NodeValue(3);
  ASSERT_TRUE(node.SaveToFile(wfile));

  std::ifstream in(file);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // One entry per name, in sorted order: a name line, then a type digit line, then a value line.
  // Nested entries appear as slash paths. The Empty entry, type 4, has no value line, and floats
  // are written without padding zeros.
  EXPECT_EQ(
      "Empty\n4\nFloat\n1\n0.25\nInt\n2\n-12\nSub/Deep/Leaf\n2\n3\nText\n3\nFran\xC3\xA7" "ais \xD0\x96\n",
      all);

  Node back;
  ASSERT_TRUE(back.LoadFromFile(wfile));
  EXPECT_FLOAT_EQ(0.25f, back.Get(L"Float").GetFloat());
  EXPECT_EQ(-12, back.Get(L"Int").GetInt());
  EXPECT_EQ(L"Fran\u00E7ais \u0416", back.Get(L"Text").GetWString());
  EXPECT_TRUE(back.HasKey(L"Empty", NodeValue::kEmpty));
  EXPECT_EQ(3, back.Get(L"Sub/Deep/Leaf").GetInt());
  // Entries counts only the top level: Empty, Float, Int, Sub and Text.
  EXPECT_EQ(5u, back.Entries().size());

  EXPECT_FALSE(back.LoadFromFile(L"/no/such/file"));
}

}  // namespace
