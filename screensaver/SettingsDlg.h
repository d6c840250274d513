// The settings dialog: the framework (settings tree, monitors, language,
// live link, OK and Cancel) and the product's dialog with its controls.
#pragma once

#include <memory>

#include "screensaver/Adapters.h"
#include "screensaver/DialogWindow.h"
#include "screensaver/LiveSettings.h"
#include "shared/Node.h"

#include <functional>
#include <string>

// The dialog's language from the stored "Language": "de", "fr" or "ru" for
// exactly "3: de", "3: fr" or "3: ru", else "en".
std::wstring GetSettingsLanguage();

// The translation of a printf format, used only when it has the same
// conversions in the same order as the English one; else the English one.
std::wstring TranslatedFormat(const std::wstring& english);

// The wallpaper's autostart command for the installed viewer, or empty when
// no install folder is known.
std::wstring AutostartCommand();

// Opens the maker's web site ("Visit..."): the desktop's browser, or what a
// test installs (an empty function restores the browser).
void SetWebsiteOpener(std::function<void(const std::wstring& address)> opener);

class GoogleAnalytics4;

// True when a text value "DisableAnalytics" (empty or not) is stored under
// the maker's key: the module then starts no usage session.
bool ModuleAnalyticsDisabled();

class CSettingsDlgBase : public CDialogWindow {
 public:
  explicit CSettingsDlgBase(const DialogTemplate& layout);

  Node& Settings() { return m_Settings; }
  const AdapterTables& Adapters() const { return m_Tables; }
  CLiveSettingsLink& Live() { return m_Live; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int notification) override;
  void OnClose() override;

  virtual void StoreControls() = 0;
  virtual void SetDefaults() {}
  virtual void CancelChanges() = 0;

  int GetInt(const wchar_t* name) { return m_Settings.Get(std::wstring(name)).GetInt(); }
  void SetInt(const wchar_t* name, int value) { m_Settings.Get(std::wstring(name)) = NodeValue(value); }

  void LoadSettings();
  // The dialog's usage session: the client, the description of the system
  // and the screen view of the settings.
  void StartAnalyticsSession();
  bool SaveSettings();
  void FillMonitorCombo();
  void OnMonitorSelected();
  void OnShowBlankScreens();
  void OnVisitWebsite();
  void OnOK();
  void OnCancel();

  Node m_Settings;
  AdapterTables m_Tables;
  CLiveSettingsLink m_Live;
  std::shared_ptr<GoogleAnalytics4> m_pAnalytics;
};

class CSettingsDlg : public CSettingsDlgBase {
 public:
  CSettingsDlg();

  void ApplyToControls();
  void SendAllValues();

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int notification) override;
  void OnHScroll(int id) override;
  void StoreControls() override;
  void SetDefaults() override;
  void CancelChanges() override;

 private:
  void FillAntialiasingCombo();
  void OnEditPlaylist();
  void UpdateTrackText(int track);
  int AntialiasingValue() const;
  void Send(int identifier);
};
