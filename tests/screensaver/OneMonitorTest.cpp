// The monitor selection on a display with one monitor.
#include <gtest/gtest.h>

#include "screensaver/ProductKeys.h"
#include "screensaver/SettingsDlg.h"

#include "platform/MonitorName.h"
#include "platform/PrivateXServer.h"
#include "shared/RegistryHelpers.h"
#include "support/TempDir.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

class OneMonitor : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_Server.Start(1024, 768, {}));
    setenv("HALVENOR_REGISTRY_ROOT", (m_Home / "registry").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_Home / "config").c_str(), 1);
  }

  // The monitor list's first entry of the dialog in the stored language.
  std::wstring ListedName(const wchar_t* language) {
    EXPECT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kSettingsKey, L"Language", language, true), 0);
    CSettingsDlg dialog;
    if (!dialog.Create(0)) return L"(no dialog)";
    const std::wstring name = dialog.GetItemText(1002, 0);
    dialog.Destroy();
    return name;
  }

  PrivateXServer m_Server;
  TempDir m_Home;
};

TEST_F(OneMonitor, ListsItDisabledWithoutMultiMonitor) {
  CSettingsDlg dialog;
  ASSERT_TRUE(dialog.Create(0));
  const int kMonitors = 1002, kBlank = 1013;
  ASSERT_EQ(dialog.GetItemCount(kMonitors), 1);
  EXPECT_EQ(dialog.GetItemData(kMonitors, 0), 0);
  EXPECT_EQ(dialog.GetCurSel(kMonitors), 0);
  EXPECT_FALSE(dialog.IsEnabled(kMonitors));
  EXPECT_FALSE(dialog.IsEnabled(kBlank));
  EXPECT_EQ(dialog.Adapters().monitors.size(), 1u);
  EXPECT_FALSE(dialog.Adapters().adapters[0].modes.empty());
  dialog.Destroy();
}

// An EDID base block naming the model, with its checksum.
std::vector<unsigned char> EdidNaming(const char* model) {
  std::vector<unsigned char> edid(128, 0);
  const unsigned char header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::copy(header, header + 8, edid.begin());
  edid[18] = 1;
  edid[19] = 4;
  // The first descriptor a serial number, the second the model's name.
  unsigned char* serial = &edid[54];
  serial[3] = 0xFF;
  for (int i = 5; i < 18; ++i) serial[i] = '7';
  unsigned char* name = &edid[72];
  name[3] = 0xFC;
  int i = 5;
  for (const char* c = model; *c && i < 18; ++c, ++i) name[i] = static_cast<unsigned char>(*c);
  if (i < 18) name[i++] = 0x0A;
  for (; i < 18; ++i) name[i] = ' ';
  unsigned sum = 0;
  for (int k = 0; k < 127; ++k) sum += edid[k];
  edid[127] = static_cast<unsigned char>((256 - sum % 256) % 256);
  return edid;
}

// A monitor without an EDID (the virtual server's only output) is called
// by a generic name in the dialog's language, not by its output's name;
// one whose EDID names its model is called by that.
TEST_F(OneMonitor, IsNamedByItsModelOrGenericallyInTheDialogsLanguage) {
  const struct {
    const wchar_t* language;
    const wchar_t* name;
  } cases[] = {{L"3: en", L"Monitor 1"},
               {L"3: de", L"Monitor 1"},
               {L"3: fr", L"Moniteur 1"},
               {L"3: ru", L"Монитор 1"}};
  for (const auto& c : cases) EXPECT_EQ(ListedName(c.language), c.name) << c.language;

  Display* d = XOpenDisplay(m_Server.display().c_str());
  ASSERT_NE(d, nullptr);
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d));
  ASSERT_TRUE(res && res->noutput > 0);
  const std::vector<unsigned char> edid = EdidNaming("VIEWMAX 27Q");
  XRRChangeOutputProperty(d, res->outputs[0], XInternAtom(d, "EDID", False), XA_INTEGER, 8,
                          PropModeReplace, edid.data(), static_cast<int>(edid.size()));
  XRRFreeScreenResources(res);
  XSync(d, False);
  XCloseDisplay(d);
  EXPECT_EQ(ListedName(L"3: ru"), L"VIEWMAX 27Q");
}

TEST(EdidMonitorName, TakesTheModelDescriptorOfAValidBlockOnly) {
  std::vector<unsigned char> named = EdidNaming("VIEWMAX 27Q");
  EXPECT_EQ(plat::EdidMonitorName(named.data(), named.size()), "VIEWMAX 27Q");
  // Thirteen letters fill the descriptor without a line feed.
  std::vector<unsigned char> full = EdidNaming("ABCDEFGHIJKLM");
  EXPECT_EQ(plat::EdidMonitorName(full.data(), full.size()), "ABCDEFGHIJKLM");
  // Extension blocks behind the base block do not matter.
  std::vector<unsigned char> extended = named;
  extended.resize(256, 0x55);
  EXPECT_EQ(plat::EdidMonitorName(extended.data(), extended.size()), "VIEWMAX 27Q");

  struct Case {
    const char* what;
    size_t size;
    int at;
    unsigned char value;
  } const faults[] = {{"short", 127, -1, 0},
                      {"header", 128, 0, 0x01},
                      {"checksum", 128, 127, 0x5A},
                      {"no model descriptor", 128, 75, 0xFE},
                      {"a control character", 128, 77, 0x07}};
  for (const Case& c : faults) {
    std::vector<unsigned char> block = named;
    if (c.at >= 0) {
      // The change keeps the checksum unless the checksum is the fault.
      const unsigned char old = block[static_cast<size_t>(c.at)];
      block[static_cast<size_t>(c.at)] = c.value;
      if (c.at != 127) block[127] = static_cast<unsigned char>(block[127] + old - c.value);
    }
    EXPECT_EQ(plat::EdidMonitorName(block.data(), c.size), "") << c.what;
  }
  EXPECT_EQ(plat::EdidMonitorName(nullptr, 128), "");
}

// Without a language given to the toolkit, the system's texts take the
// language of the environment's messages locale: two letters, English for
// the plain locale.
TEST(SystemTextLanguage, ComesFromTheFirstLocaleVariableSet) {
  struct Case {
    const char* lcAll;
    const char* lang;
    const char* language;
  } const cases[] = {
      {nullptr, "C", "en"},           {nullptr, "C.UTF-8", "en"},
      {nullptr, "POSIX", "en"},       {nullptr, "de_DE.UTF-8", "de"},
      {nullptr, "ru", "ru"},          {nullptr, "fr_FR", "fr"},
      {nullptr, "", "en"},            {nullptr, nullptr, "en"},
      {"C", "de_DE.UTF-8", "en"},     {"ru_RU.UTF-8", "C", "ru"},
  };
  const char* const names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char* name : names) {
    if (const char* v = getenv(name)) saved.emplace_back(name, v);
  }
  plat::SetSystemTextLanguage("");
  for (const Case& c : cases) {
    for (const char* name : names) unsetenv(name);
    if (c.lcAll) setenv("LC_ALL", c.lcAll, 1);
    if (c.lang) setenv("LANG", c.lang, 1);
    EXPECT_EQ(plat::SystemTextLanguage(), c.language)
        << "LC_ALL=" << (c.lcAll ? c.lcAll : "(unset)") << " LANG=" << (c.lang ? c.lang : "(unset)");
  }
  for (const char* name : names) unsetenv(name);
  for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace
