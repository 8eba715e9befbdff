// winmm's clock and timer resolution, for the native test build.
#pragma once

#include <windows.h>

DWORD timeGetTime();
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);
