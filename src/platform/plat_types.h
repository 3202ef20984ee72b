// Basic types shared by every layer: handles, message numbers, calling convention.
#pragma once
#include <cstdint>

// Functions that a Windows system library exports use stdcall on 32-bit Windows;
// the project's own POSIX stand-ins use the platform's normal convention.
#if defined(_WIN32)
#define QF_STDCALL __stdcall
#else
#define QF_STDCALL
#endif

namespace plat {

// A window of the message pump. On Win32 it is a real HWND; on POSIX an id of the pump.
using WindowHandle = std::uintptr_t;
// A loaded module (library). 0 means "not loaded".
using ModuleHandle = std::uintptr_t;

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// Window message numbers that the components rely on (Windows values).
constexpr std::uint32_t WM_NULL = 0x0000;
constexpr std::uint32_t WM_DESTROY = 0x0002;
constexpr std::uint32_t WM_CLOSE = 0x0010;
constexpr std::uint32_t WM_QUIT = 0x0012;
constexpr std::uint32_t WM_TIMER = 0x0113;
constexpr std::uint32_t WM_SYSCOMMAND = 0x0112;
constexpr std::uint32_t SC_MINIMIZE = 0xF020;
constexpr std::uint32_t WM_USER = 0x0400;
// Winsock notifications of this library's sockets (WSAAsyncSelect).
constexpr std::uint32_t WM_SOCKET = 2146;

}  // namespace plat
