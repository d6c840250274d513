// The engine's background work queue, kept without worker threads.
//
// The engine starts one worker thread per processor for background
// requests when its first window is made. Its shutdown has a lost wake-up: a
// worker that has just found the queue running but not yet begun to wait
// misses the shutdown's notification and waits for ever, and the shutdown
// waits for it, so deleting the root hangs (seen on a loaded machine, with a
// root made and deleted quickly). Nothing here hands the engine background
// requests, so the queue runs without workers and the shutdown has none to
// wait for.
#pragma once

#include <OgreRoot.h>
#include <OgreWorkQueue.h>

// Call before the root's first window is made.
inline void RunEngineWorkQueueWithoutWorkers(Ogre::Root* root) {
  if (auto* queue = dynamic_cast<Ogre::DefaultWorkQueueBase*>(root->getWorkQueue()))
    queue->setWorkerThreadCount(0);
}
