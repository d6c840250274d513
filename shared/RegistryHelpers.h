// Registry access for single values, and small system helpers.
#pragma once

#include "platform/Registry.h"

#include <cstdint>
#include <string>

// True for a 32-bit process on a 64-bit system; never the case here (the
// programs are built for the machine's own word size).
bool IsRunningOnWow64();

// 0 on success, E_FAIL on any failure (out is then unchanged). String values
// are REG_SZ without a terminator; an empty value counts as missing.
int RegReadString(HKEY root, const wchar_t* subKey, const wchar_t* valueName, std::wstring& out,
                  bool use64BitView);
int RegWriteString(HKEY root, const wchar_t* subKey, const wchar_t* valueName,
                   const std::wstring& text, bool use64BitView);
int RegWriteString64(HKEY root, const wchar_t* subKey, const wchar_t* valueName,
                     const std::wstring& text);
int RegReadDword(HKEY root, const wchar_t* subKey, const wchar_t* valueName, DWORD* out,
                 bool use64BitView);

// The processor's time-stamp counter rate in MHz; takes about 100 ms.
int EstimateCpuClockMhz();
// Counter ticks spent in callback(arg); all bits set when it throws.
uint64_t MeasureCycles(void (*callback)(int), int arg);
void BusyWait(int milliseconds);
void BusyWaitOverhead(int milliseconds);

// The file's size in bytes; 0 (and false in opened) when it cannot be opened.
long GetFileLength(const char* path, bool* opened);
// False when the user's location uses Fahrenheit (United States, Belize).
bool IsCelsiusDefault();
// True for an existing file or directory.
bool FileExists(const wchar_t* path);
// True when the process runs with administrative rights.
bool IsUserAdmin();
// low + rand() mod (high - low + 1), with the program's generator.
int RandomInRange(int low, int high);
