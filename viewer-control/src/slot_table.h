// The table that every process loading the library shares. It holds no
// pointers: an address means something in one process only.
#pragma once

#include <windows.h>
#include <cstddef>
#include <cstdint>

namespace lumerend {

constexpr int kSlotCount = 16;
constexpr int kFileNameSize = 260;  // 259 characters and the terminator
constexpr int kCommandLineSize = 520;

enum SlotState : int32_t {
    Free = 0,
    Starting = 1,
    WindowsFound = 2,
    Running = 3,
    ViewerClosing = 4,
};

// Both sides (the host's exported functions, the viewer's hook procedures)
// read and write these records through their own mapping, so the layout is
// fixed and every field that crosses is one aligned 32-bit word.
struct PptSlot {
    HHOOK callWndHook;
    HHOOK getMsgHook;
    HWND screenWnd;
    HWND paneWnd;
    HWND parentWnd;
    HANDLE viewerProcess;  // valid only in the opening process
    HANDLE viewerThread;   // valid only in the opening process
    uint32_t viewerProcessId;
    uint32_t viewerThreadId;
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    int32_t currentSlide;
    char fileName[kFileNameSize];
    int32_t state;
};

struct SharedData {
    PptSlot SlotTable[kSlotCount];
    HHOOK cbtHook;
    int32_t debugEnabled;
    int32_t viewerMode;
    int32_t parkX;
};

static_assert(sizeof(void *) == 4, "the table is laid out for 32-bit processes");
static_assert(sizeof(HHOOK) == 4 && sizeof(HWND) == 4 && sizeof(HANDLE) == 4,
              "handles are 32-bit words");
static_assert(offsetof(PptSlot, callWndHook) == 0, "layout");
static_assert(offsetof(PptSlot, getMsgHook) == 4, "layout");
static_assert(offsetof(PptSlot, screenWnd) == 8, "layout");
static_assert(offsetof(PptSlot, paneWnd) == 12, "layout");
static_assert(offsetof(PptSlot, parentWnd) == 16, "layout");
static_assert(offsetof(PptSlot, viewerProcess) == 20, "layout");
static_assert(offsetof(PptSlot, viewerThread) == 24, "layout");
static_assert(offsetof(PptSlot, viewerProcessId) == 28, "layout");
static_assert(offsetof(PptSlot, viewerThreadId) == 32, "layout");
static_assert(offsetof(PptSlot, left) == 36, "layout");
static_assert(offsetof(PptSlot, top) == 40, "layout");
static_assert(offsetof(PptSlot, right) == 44, "layout");
static_assert(offsetof(PptSlot, bottom) == 48, "layout");
static_assert(offsetof(PptSlot, currentSlide) == 52, "layout");
static_assert(offsetof(PptSlot, fileName) == 56, "layout");
static_assert(sizeof(PptSlot::fileName) == 260, "260-byte name");
static_assert(offsetof(PptSlot, state) == 316, "layout");
static_assert(sizeof(PptSlot) == 320, "layout");
static_assert(offsetof(SharedData, cbtHook) == 16 * 320, "layout");
static_assert(offsetof(SharedData, debugEnabled) == 16 * 320 + 4, "layout");
static_assert(offsetof(SharedData, viewerMode) == 16 * 320 + 8, "layout");
static_assert(offsetof(SharedData, parkX) == 16 * 320 + 12, "layout");
static_assert(sizeof(SharedData) == 16 * 320 + 16, "layout");

}  // namespace lumerend
