// The up-down control's messages, for the native test build.
#pragma once

#include <windows.h>

constexpr UINT UDM_SETRANGE32 = WM_USER + 111;
constexpr UINT UDM_SETPOS32 = WM_USER + 113;
constexpr UINT UDM_GETPOS32 = WM_USER + 114;
