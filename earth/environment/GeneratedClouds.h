// The particle clouds: clusters of camera-facing particles over the globe
// where a cloud-cover report says there are clouds.
//
// The report gives a cover fraction on a grid of 15 degrees; rings of
// equal-area cells of 10 degrees get clusters in proportion to the cover
// sampled at each cell. A newer report adds and removes clusters gradually:
// at most 100 of each per one-second cross-fade. The layer asks for a new
// report every hour (every 30 s while the last one was not usable) and
// stops after three failed downloads in a row.
//
// Obtaining a report is left to a request filler: the layer marks its
// request record pending and hands it to the filler, which fills it on a
// thread of its own. The filler is destroyed (and its thread ended) before
// the record is freed.
#pragma once

#include <OgreMaterial.h>
#include <OgreVector.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Engine/util/ObjectModifiers.h"
#include "earth/environment/Clouds.h"

namespace Ogre {
class Entity;
class SceneNode;
}  // namespace Ogre

class CHttpReader;

class CGeneratedClouds : public CClouds {
 public:
  // The request shared with the filler. The buffer comes from malloc and
  // holds the report with a closing NUL; the filler writes buffer and size
  // before it stores the state, and leaves the record alone afterwards.
  struct WeatherRequest {
    enum State { kFailed = 0, kReady = 1, kPending = 2 };
    char* buffer = nullptr;
    int size = 0;
    std::atomic<int> state{kFailed};
  };

  // Fills a pending record, on a thread of its own. Its destructor ends any
  // such thread.
  class CRequestFiller {
   public:
    virtual ~CRequestFiller() = default;
    virtual void Start(WeatherRequest* record) = 0;
  };

  struct CParticle {
    Ogre::Vector3 position;
    float alpha = 1.0f;  // fade, 0..1
    float spin = 0.0f;   // -1..1
    float width = 1.0f;  // factors 0.75..1.25
    float height = 1.0f;
    float zero = 0.0f;
    float u = 0.0f, v = 0.0f;  // the atlas cell's lower corner
  };
  struct CCluster {
    std::vector<CParticle> particles;
    unsigned id = 0;
  };
  struct CCell {
    float latitude = 0.0f, longitude = 0.0f;  // south-west corner, degrees
    float cover = 0.0f;
    std::vector<CCluster> clusters;
  };
  using ClusterRef = std::pair<int, unsigned>;  // cell index, cluster id

  static constexpr int kRows = 13;
  static constexpr int kColumns = 24;

  CGeneratedClouds(Ogre::SceneManager* sceneManager, CLightingEffect* lighting);
  ~CGeneratedClouds() override;

  // The filler of the requests made from now on (null: requests stay
  // pending).
  void SetRequestFiller(std::unique_ptr<CRequestFiller> filler);

  void Init(TuningControl* tuning) override;
  void Update(float time) override;
  void SetScale(float zoom) override;
  void SetVisible(bool visible) override;
  void SetScattering(bool lit) override;
  void SetFogParameters(float start, float end, const Ogre::ColourValue& colour) override;

  void RequestWeather();
  // Reads a report into the grid; false (and nothing changed) when its
  // first line is not a time stamp.
  bool ParseReport(const char* text);
  void GenerateClouds();
  void UpdateClouds();
  void ProcessQueues();
  void BuildMesh();
  void DestroyMesh();
  size_t CountParticles() const;
  float SampleCover(float latitude, float longitude) const;
  void AddCloud(float latitude, float longitude, CCell& cell, float fade);
  void SetHeightParameters(float earthRadius, float heightFactor);
  void SetTintColour(float r, float g, float b);

  static float GaussianRandom();
  static void SetMaterialConstant(const std::string& name, const Ogre::Vector4& value,
                                  const Ogre::MaterialPtr& material);
  static void SetMaterialConstant(const std::string& name, float value, const Ogre::MaterialPtr& material);

  float m_CellSize = 15.0f;
  float m_Band = 10.0f;
  WeatherRequest* m_pRequest = nullptr;
  double m_LastRequestTime = 0.0;  // seconds of the monotonic clock
  float m_UpdateInterval = 3600.0f;
  float m_RetryTime = 30.0f;
  int m_Failures = 0;
  int m_MaxFailures = 3;
  float m_Cover[kRows][kColumns] = {};
  bool m_ReportReceived = false;
  bool m_LastReportUsable = true;
  bool m_RequestPending = false;
  bool m_AutomaticUpdates = false;

  std::vector<CCell> m_Cells;
  std::vector<ClusterRef> m_PendingDeletions;
  std::vector<int> m_PendingAdditions;
  std::vector<ClusterRef> m_FadingOut;
  std::vector<ClusterRef> m_FadingIn;
  float m_CrossFade = 0.0f;

  float m_SpreadX = 2.0f;  // degrees
  float m_SpreadY = 2.0f;
  unsigned m_ParticlesPerCluster = 20;
  float m_AtlasCell = 0.3333333f;
  float m_ShellRadius = 700.0f;
  float m_ClusterAltitudeSpread = 150.0f;
  float m_ParticleAltitudeSpread = 0.0f;
  float m_ParticleAlpha = 1.0f;
  float m_ZoomFactor = 1.0f;
  float m_ZoomMin = 1.0f;
  float m_ZoomMax = 0.0f;

  Ogre::MaterialPtr m_PlainMaterial;
  Ogre::MaterialPtr m_LitMaterial;
  bool m_Lit = false;
  Ogre::Entity* m_pEntity = nullptr;
  Ogre::SceneNode* m_pNode = nullptr;
  CNoiseRotation m_NoiseRotation;
  CScaledTimer m_Clock;
  // Seconds of a clock that never jumps (a seam for tests).
  std::function<double()> m_Now;

 private:
  std::string CurrentMaterialName() const;
  std::unique_ptr<CRequestFiller> m_pFiller;
  bool m_Visible = true;
};

// Fetches the cloud-cover report over HTTP from the weather service into a
// pending request, on a thread of its own; fails cleanly on a report longer
// than the service's report cap, on a missing or refused length and on a short body.
class CCloudCoverDownload : public CGeneratedClouds::CRequestFiller {
 public:
  // Where the weather service serves the cover report.
  static constexpr const char* kPath = "/1.0/getclouds";
  // "host" or "host:port"; the report's path on it.
  CCloudCoverDownload(std::string host, std::string path);
  ~CCloudCoverDownload() override;
  void Start(CGeneratedClouds::WeatherRequest* record) override;

  // A seam for tests: how a worker thread is started (false: it was not).
  std::function<bool(std::function<void()>)> m_StartThread;

 private:
  void Run(CGeneratedClouds::WeatherRequest* record);
  std::string m_Host;
  std::string m_Path;
  std::thread m_Thread;
  std::mutex m_Mutex;
  CHttpReader* m_pReader = nullptr;  // the running download's, under m_Mutex
  std::atomic<bool> m_Cancel{false};
};
