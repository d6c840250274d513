// The monitor selection on a display with one monitor.
#include <gtest/gtest.h>

#include "screensaver/SettingsDlg.h"

#include "platform/PrivateXServer.h"
#include "support/TempDir.h"

namespace {

TEST(OneMonitor, ListsItDisabledWithoutMultiMonitor) {
  PrivateXServer server;
  ASSERT_TRUE(server.Start(1024, 768, {}));
  TempDir home;
  setenv("HALVENOR_REGISTRY_ROOT", (home / "registry").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  {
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
}

}  // namespace
