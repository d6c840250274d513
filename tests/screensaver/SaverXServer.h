// One private X server with two monitors side by side for a whole test
// program, so that no other test's windows (real viewers among them) meet
// this program's.
#pragma once

#include "platform/PrivateXServer.h"

inline PrivateXServer& SaverXServer() {
  static PrivateXServer* server = [] {
    auto* s = new PrivateXServer();
    s->Start(1280, 720, {"640/169x720/190+0+0", "640/169x720/190+640+0"});
    return s;
  }();
  return *server;
}

struct StopSaverXServerAtExit {
  ~StopSaverXServerAtExit() { SaverXServer().Stop(); }
};
