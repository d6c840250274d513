/*
 * Writes a log line as each resource group, and each resource in it, starts and ends loading,
 * through the engine's resource group listener callbacks.
 */
#include "app/ProgressListener.h"
#include "Engine/util/Log.h"

#include <OgreLogManager.h>
#include <OgreResource.h>

#include "shared/Format.h"

void ProgressListener::resourceGroupLoadStarted(const Ogre::String& groupName, size_t resourceCount) {
  // The count is cast to unsigned int to match the %u conversion.
  LogLine(FormatString("################### resourceGroupLoadStarted: %s - %u", groupName.c_str(),
                       static_cast<unsigned int>(resourceCount)));
}

void ProgressListener::resourceLoadStarted(const Ogre::ResourcePtr& resource) {
  LogLine(FormatString("############ resourceLoadStarted: %s", resource->getName().c_str()));
}

void ProgressListener::resourceLoadEnded() { LogLine(FormatString("########### resourceLoadEnded")); }

void ProgressListener::resourceGroupLoadEnded(const Ogre::String& groupName) {
  LogLine(FormatString("##################### resourceGroupLoadEnded: %s", groupName.c_str()));
}
