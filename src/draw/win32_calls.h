#pragma once
// System functions that older Windows 10 builds or Wine may lack, looked up
// once on first use, each with a fallback so the launcher always starts.
// Windows-only.
#include <cstdint>

#include "draw/painter.h"

namespace tarro {

// Per-monitor DPI awareness (v2); falls back to system awareness.
// True when either call succeeded.
bool setDpiAwareness();
// The system DPI; the screen's LOGPIXELSX without GetDpiForSystem, 96 at worst.
unsigned systemDpi();
// Grows a client rectangle to the window rectangle for a DPI; without
// AdjustWindowRectExForDpi the DPI-less call is used.
bool adjustWindowRectForDpi(rect& r, uint32_t style, bool menu, uint32_t exStyle, unsigned dpi);
// DwmSetWindowAttribute; a failing HRESULT when dwmapi.dll or the function is missing.
long setWindowAttribute(void* hwnd, uint32_t attribute, const void* value, uint32_t size);

}  // namespace tarro
