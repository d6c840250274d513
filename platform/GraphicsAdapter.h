// The display's graphics adapter, as the GL driver describes it: its name,
// its video memory and the multisample counts of its usual colour format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// The renderer's name ("llvmpipe (LLVM ...)"), empty without an X display
// or a GL driver that tells it.
std::string GetAdapterDescription();

// The adapter's video memory in bytes: from the GL driver's renderer query,
// else from the kernel's DRM information; 0 when neither answers. Figures
// above 4 GiB - 1 saturate at 0xFFFFFFFF.
uint32_t GetAdapterVideoMemory();

// Megabytes to bytes, saturated to 32 bits.
uint32_t SaturatedBytes(uint64_t megabytes);

// The sample counts from 2 to 31 of the display's RGBA8 frame-buffer
// configurations, ascending; empty without GL.
std::vector<int> GetAdapterSampleCounts();

}  // namespace plat
