// The weather beside the captions of the cities and Antarctic stations: a
// symbol and the temperature of every place, from a report that a worker
// thread downloads from the weather service (weather_service::Host()).
//
// The Earth scene owns one WeatherPlace per city and station and hands each
// to the overlay once (AddPlace). Every frame its object groups write the
// screen placement of the captions into the places and append the places to
// draw (AddVisiblePlace); Update takes a finished download, rebuilds the
// three size layers when asked and lays the appended places out.
//
// Layers: 0 ordinary cities and the stations, 1 the megapolises, 2 the
// capitals. Each has its icon batches (CWeatherImages) and its temperature
// captions (CEarthText), in render queue groups 70, 88 and 90.
//
// The download: one worker thread per request, working only on the request
// record and its reader. The worker stores the body and its size first and
// the state last (release); Update loads the state first (acquire) and reads
// the body only once the state is final. The overlay joins the worker before
// it starts the next one and when it is destroyed (cancelling the exchange),
// so no worker outlives the overlay or writes into a freed record.
#pragma once

#include <OgreColourValue.h>
#include <OgreVector.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Engine/Fonts/StaticText3D.h"  // TextID
#include "Engine/Power/PowerManager.h"
#include "Engine/Power/ScaledTimer.h"
#include "Engine/TuningControl/TuningControlListener.h"

namespace Ogre {
class Entity;
class SceneManager;
class Viewport;
}  // namespace Ogre

class CEarthText;
class CHttpReader;
class TextureFont;

// One city or Antarctic station that can carry weather.
struct WeatherPlace {
  int iconState = 0;       // 0 no data yet, 1..7 the symbol
  int temperature = 0;     // degrees Celsius, truncated towards zero
  float x = 0.0f, y = 0.0f;  // screen position of the caption anchor (pixels)
  float alpha = 0.0f;      // the caption's opacity
  float scale = 0.0f;      // caption size / 122
  bool leftSide = false;   // the caption is drawn left of its point
  Ogre::Vector3 position = Ogre::Vector3::ZERO;  // the place on the globe
  int weatherID = 0;       // the report's identifier of the place; 0: none
  int serial = -1;         // report count at which the place last got data
  bool day = false;        // the place faces the Sun
  int imageBatch = 0, imageItem = 0;  // slot of the icon in its layer
  TextID textID{0, 0};     // slot of the temperature in its layer
  int layer = 0;           // 0 city or station, 1 megapolis, 2 capital
  // The icon as last laid out (left, top, width, height in pixels); zero
  // until then.
  Ogre::Vector4 iconRect = Ogre::Vector4::ZERO;
};

// The latest data of one place identifier.
struct WeatherInfo {
  float temperature = 0.0f;  // degrees Celsius
  float cloudiness = 0.0f;   // percent
  bool conditionA = false;
  bool conditionB = false;
  bool conditionC = false;
};

// The record that the overlay shares with its download worker.
struct WeatherRequest {
  enum State { kFailed = 0, kReady = 1, kPending = 2 };
  std::vector<char> buffer;  // the body of the latest completed download
  int size = 0;
  std::atomic<int> state{kFailed};
};

// The report text turned into the overlay's terms.
struct WeatherReport {
  bool valid = false;  // the first line is a time stamp
  std::vector<std::pair<int, WeatherInfo>> places;  // in report order
  // The lines that were not applied: too few fields, no usable identifier,
  // or a number that is refused (out of range, or followed by other text).
  // The first few are kept for the log (cut to a readable length), all are
  // counted.
  std::vector<std::string> skippedLines;
  size_t skippedCount = 0;
};

// Reads a report body: the first line must be "YYYY-MM-DD hh.mm.ss"; every
// further LF-terminated line is "id TAB temperature TAB cloudiness TAB A TAB
// B TAB C [TAB ...]". A line whose identifier does not read as a positive
// number is skipped: identifier 0 is what every place without an
// identifier has.
WeatherReport ParseWeatherReport(const char* text, size_t size);


// The icon batches of one layer: up to 100 icons a batch, each placed by
// the vertex program from four floats (x, y, scale, alpha).
class CWeatherImages {
 public:
  struct Batch {
    std::vector<Ogre::Vector4> itemParameters;
    int itemCount = 0;
    bool dirty = false;
  };
  static constexpr int kBatchSize = 100;

  CWeatherImages(Ogre::SceneManager* sceneManager, const Ogre::Vector2& picSize);
  ~CWeatherImages();
  CWeatherImages(const CWeatherImages&) = delete;
  CWeatherImages& operator=(const CWeatherImages&) = delete;

  // The slot (batch, item) of a new icon.
  std::pair<int, int> AddImage(int state, bool day);
  void Build();
  void SetItem(int batch, int item, float x, float y, float scale, float alpha);
  // Shows the batches with a visible icon, hands them their parameters and
  // the viewport size, hides the others, and clears every record.
  void UploadParameters(const Ogre::Vector4& viewportSize);
  void SetShadeColour(const Ogre::ColourValue& colour);
  void SetRenderQueueGroup(uint8_t group);

  int m_ItemCount = 0;
  int m_BatchIndex = 0;
  std::list<std::pair<int, bool>> m_PendingIcons;
  Ogre::SceneManager* m_pSceneManager;
  std::vector<Ogre::Entity*> m_Entities;
  std::vector<Batch> m_Batches;
  Ogre::Vector2 m_PicSize;

 private:
  Ogre::Entity* CreateBatchMesh();
  void FillBatch(Ogre::Entity* entity, const std::vector<std::pair<int, bool>>& icons);
  int m_Priority = 0;
};

class CWeather : public CPowerManagerObject, public CTuningControlListener {
 public:
  // Seconds on a clock that only moves forward.
  using Clock = std::function<int64_t()>;

  CWeather(Ogre::SceneManager* sceneManager, TextureFont* font, TuningControl* tuning);
  ~CWeather() override;
  CWeather(const CWeather&) = delete;
  CWeather& operator=(const CWeather&) = delete;

  // Once a frame while weather is shown.
  void Update();
  // Starts a download when allowed: the first time always, later only when
  // none is pending and the shorter of the two intervals has passed.
  void RequestUpdate();
  // Lays out the visible places, uploads the six sets and empties the list.
  void UpdateLayout();
  void RebuildLayers();
  void RebuildLayer(unsigned layer);
  void SetShadeColour(const Ogre::ColourValue& colour);
  void SetUseCelsius(bool celsius);

  bool IsAnimating() override { return m_Animating; }
  bool IsBusy() override { return false; }

  void SetSunDirection(const Ogre::Vector3& direction) { m_SunDirection = direction; }
  void SetUpdatedCallback(const std::function<void()>& callback) { m_UpdatedCallback = callback; }
  void AddPlace(WeatherPlace* place);
  void AddVisiblePlace(WeatherPlace* place) { m_VisiblePlaces.push_back(place); }
  void ClearVisiblePlaces() { m_VisiblePlaces.clear(); }
  bool HasData() const { return m_HasData; }
  int GetReportCount() const { return m_ReportCount; }
  void SetRetryCount(int count) { m_RetryCount = count; }
  // The viewport whose pixels the places' positions are given in; the
  // layout hands its size to the icon programs. Without one, the screen
  // size of the application.
  void SetViewport(Ogre::Viewport* viewport) { m_pViewport = viewport; }
  // The bounding box (left, top, width, height) of the place's icon, when it
  // shows current data, and of its temperature caption, as last laid out.
  Ogre::Vector4 GetPlaceRect(const WeatherPlace& place) const;

  static Ogre::Vector2 GetIconSize(int state, bool day);
  // The temperature caption: degrees in the unit, then the degree sign.
  static std::wstring TemperatureText(int celsius, bool useCelsius);
  // The symbol for the data with the thresholds.
  static int ChooseIconState(const WeatherInfo& info, float low, float high);

  // Tuning callbacks.
  void SetDisplacement(const Ogre::Vector2& v) { m_Displacement = v; }
  void SetPicSize(const Ogre::Vector2& v);
  void SetTextDisplacement(const Ogre::Vector2& v) { m_TextDisplacement = v; }
  void SetTextColour(const Ogre::ColourValue& colour);
  void SetTextScale(float scale) { m_TextSize = scale * 122.0f; }
  void SetCloudinessThresholds(float low, float high);
  void SetUpdateInterval(float seconds) { m_UpdateInterval = seconds; }
  void SetUpdateRetryTime(float seconds) { m_RetryTime = seconds; }

  std::vector<WeatherPlace*> m_VisiblePlaces;
  std::vector<WeatherPlace*> m_Places;
  TextureFont* m_pFont;
  Ogre::SceneManager* m_pSceneManager;
  CWeatherImages* m_pImages[3] = {nullptr, nullptr, nullptr};
  CEarthText* m_pTexts[3] = {nullptr, nullptr, nullptr};
  Ogre::Vector2 m_Displacement = Ogre::Vector2::ZERO;
  Ogre::Vector2 m_PicSize = Ogre::Vector2::ZERO;
  Ogre::Vector2 m_TextDisplacement = Ogre::Vector2::ZERO;
  Ogre::ColourValue m_TextColour = Ogre::ColourValue::White;
  float m_TextSize = 0.0f;
  bool m_HasData = false;
  bool m_LastSucceeded = true;
  bool m_Pending = false;
  bool m_PeriodicUpdates = false;
  std::unique_ptr<WeatherRequest> m_pRequest;
  std::thread m_DownloadThread;
  int m_ReportCount = 0;
  // When the latest download started, on m_Clock; none after giving up.
  int64_t m_LastRequestTime = 0;
  bool m_HasLastRequest = false;
  float m_UpdateInterval = 0.0f;
  float m_RetryTime = 0.0f;
  int m_RetryCount = 0;
  int m_MaxRetryCount = 0;
  CScaledTimer m_ImagesTimer;
  float m_ImagesUpdateInterval = 0.0f;
  std::map<int, WeatherInfo> m_Weather;
  float m_CloudinessLow = 0.0f, m_CloudinessHigh = 0.0f;
  bool m_UseCelsius = false;
  bool m_Animating = false;
  Ogre::Vector3 m_SunDirection = Ogre::Vector3::UNIT_Y;
  std::function<void()> m_UpdatedCallback;
  std::unique_ptr<CHttpReader> m_pReader;
  Ogre::ColourValue m_ShadeColour = Ogre::ColourValue::White;
  Ogre::Viewport* m_pViewport = nullptr;

  // The weather service ("host" or "host:port"); read at every request.
  // Empty: nothing is requested.
  std::function<std::string()> m_HostSource;
  Clock m_Clock;
  // Starts the download's worker with the work; false when no thread could
  // be started.
  std::function<bool(std::function<void()>)> m_StartWorker;
  // Time-outs of one exchange, in milliseconds.
  long m_ConnectTimeoutMs = 10000;
  long m_TotalTimeoutMs = 60000;

 private:
  static void DownloadThread(WeatherRequest* request, CHttpReader* reader);
  void ApplyReport();
  void JoinDownload();
  bool m_NoHostLogged = false;
};
