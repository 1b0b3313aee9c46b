// Lumerend: starts the external slide-show viewer on a presentation, catches
// its show window while it is created, puts it into the host's window and
// steers it with window messages and typed keys.
//
// The library is mapped into three kinds of process: the host (exported
// functions), the viewer (hook procedures) and, while a launch is pending,
// every process whose threads meet the window-creation hook. They meet only
// in the shared section below: single aligned 32-bit words, no locks.

#define LUMEREND_BUILDING
#include "lumerend.h"
#include "slot_table.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

using namespace lumerend;

namespace {

// One copy for every process that loads the library. The initialiser keeps
// the object out of .bss so that it lands in the shared section.
__attribute__((section(".shared"), shared)) SharedData g_shared = {{}, nullptr, 0, 0, 0};

// Per process.
HMODULE moduleHandle = nullptr;
// The ids that OpenPPT returned in this process and ClosePPT has not closed
// since; closed in ascending order when this process unloads the library.
bool ownedByThisProcess[kSlotCount] = {};

constexpr UINT kSlideNotification = WM_USER + 22;  // 0x0416
constexpr int kEndOfShow = 9999;
constexpr int kSlideBase = 255;
constexpr DWORD kPollMs = 10;
// A viewer that neither creates its windows nor ends within this time is
// given up, so OpenPPT cannot block its caller for ever.
constexpr DWORD kWindowWaitMs = 30000;

PptSlot *slots() { return g_shared.SlotTable; }

// Cross-process fields are read and written whole and afresh.
template <typename T> T load(const T &field) { return __atomic_load_n(&field, __ATOMIC_RELAXED); }
template <typename T> void store(T &field, T value) { __atomic_store_n(&field, value, __ATOMIC_RELAXED); }

// The state publishes the fields written before it (hook handles, windows).
int32_t loadState(const PptSlot &s) { return __atomic_load_n(&s.state, __ATOMIC_ACQUIRE); }
void storeState(PptSlot &s, int32_t v) { __atomic_store_n(&s.state, v, __ATOMIC_RELEASE); }

bool debugOn() { return load(g_shared.debugEnabled) != 0; }

void debugLine(const char *format, ...) {
    if (!debugOn()) return;
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);
}

bool validId(int id) { return id >= 0 && id < kSlotCount; }

bool paneMode() { return load(g_shared.viewerMode) == 1; }

HWND keyTarget(const PptSlot &s) { return paneMode() ? load(s.paneWnd) : load(s.screenWnd); }

void zeroRecord(PptSlot &s) {
    // Word by word, so that a reader in another process never sees a torn word.
    auto *words = reinterpret_cast<int32_t *>(&s);
    for (size_t i = 0; i < sizeof(PptSlot) / sizeof(int32_t); ++i) store(words[i], 0);
}

int findSlotByThread(DWORD threadId) {
    if (threadId == 0) return -1;
    for (int i = 0; i < kSlotCount; ++i)
        if (load(slots()[i].viewerThreadId) == threadId) return i;
    return -1;
}

int findSlotByWindow(HWND hwnd) { return findSlotByThread(GetWindowThreadProcessId(hwnd, nullptr)); }

void focusShow(HWND screen) {
    SetForegroundWindow(screen);
    SetFocus(screen);
}

void typeKey(BYTE vk) {
    keybd_event(vk, 0, 0, 0);
    keybd_event(vk, 0, KEYEVENTF_KEYUP, 0);
}

LRESULT sendCharA(int id) {
    debugLine("Unblank:%d\n", id);
    return SendMessageA(keyTarget(slots()[id]), WM_CHAR, 0x41, 0);
}

// Where the system ignored the rewritten creation parameters (Wine passes
// the hook a copy), give the show window the parent, size and park position
// that the rewrite asked for, once the window exists. Once OpenPPT has ended
// its wait it moves the show itself, and the park position must not undo that.
void enforcePlacement(PptSlot &s, HWND screen) {
    HWND parent = load(s.parentWnd);
    if (parent && GetAncestor(screen, GA_PARENT) != parent && GetWindow(screen, GW_OWNER) != parent)
        SetParent(screen, parent);
    if (loadState(s) != Starting && loadState(s) != WindowsFound) return;
    const int width = load(s.right) - load(s.left);
    const int height = load(s.bottom) - load(s.top);
    const int x = load(g_shared.parkX);
    RECT r;
    if (!GetWindowRect(screen, &r)) return;
    HWND container = GetAncestor(screen, GA_PARENT);
    if (container && container != GetDesktopWindow())
        MapWindowPoints(nullptr, container, reinterpret_cast<POINT *>(&r), 2);
    if (r.left != x || r.top != 0 || r.right - r.left != width || r.bottom - r.top != height)
        SetWindowPos(screen, nullptr, x, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK CbtProc(int code, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK CallWndProc(int code, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK GetMsgProc(int code, WPARAM wParam, LPARAM lParam);

LRESULT CALLBACK CbtProc(int code, WPARAM wParam, LPARAM lParam) {
    HHOOK passOn = load(g_shared.cbtHook);
    if (code != HCBT_CREATEWND) return CallNextHookEx(passOn, code, wParam, lParam);

    HWND hwnd = reinterpret_cast<HWND>(wParam);
    char cls[16];
    if (GetClassNameA(hwnd, cls, sizeof cls) <= 0) return CallNextHookEx(passOn, code, wParam, lParam);
    const bool pane = paneMode();
    const bool isScreen = strcmp(cls, "screenClass") == 0;
    const bool isPane = pane && strcmp(cls, "paneClassDC") == 0;
    if (!isScreen && !isPane) return CallNextHookEx(passOn, code, wParam, lParam);

    const int id = findSlotByWindow(hwnd);
    if (id < 0) return CallNextHookEx(passOn, code, wParam, lParam);
    PptSlot &s = slots()[id];

    if (isPane) {
        store(s.paneWnd, hwnd);
    } else {
        store(s.screenWnd, hwnd);
        CREATESTRUCTA *cs = reinterpret_cast<CBT_CREATEWNDA *>(lParam)->lpcs;
        HWND parent = load(s.parentWnd);
        if (parent) cs->hwndParent = parent;
        cs->cx = load(s.right) - load(s.left);
        cs->cy = load(s.bottom) - load(s.top);
        cs->x = load(g_shared.parkX);
        cs->y = 0;
    }

    HWND screen = load(s.screenWnd);
    const bool allFound = pane ? (screen && load(s.paneWnd)) : screen != nullptr;
    if (allFound) {
        UnhookWindowsHookEx(load(g_shared.cbtHook));
        store(g_shared.cbtHook, static_cast<HHOOK>(nullptr));
        const DWORD thread = load(s.viewerThreadId);
        store(s.callWndHook, SetWindowsHookExA(WH_CALLWNDPROC, CallWndProc, moduleHandle, thread));
        store(s.getMsgHook, SetWindowsHookExA(WH_GETMESSAGE, GetMsgProc, moduleHandle, thread));
        Sleep(kPollMs);
        storeState(s, WindowsFound);
        // The show window was created before the thread hooks existed, so its
        // WM_CREATE did not pass them: place it now. Only after the state is
        // written: placing it may wait on the host's thread, which does not
        // handle messages while OpenPPT waits.
        if (screen != hwnd) enforcePlacement(s, screen);
    }
    return CallNextHookEx(passOn, code, wParam, lParam);
}

LRESULT CALLBACK CallWndProc(int code, WPARAM wParam, LPARAM lParam) {
    const CWPSTRUCT *msg = reinterpret_cast<const CWPSTRUCT *>(lParam);
    const int id = findSlotByWindow(msg->hwnd);
    if (id < 0) return CallNextHookEx(nullptr, code, wParam, lParam);
    PptSlot &s = slots()[id];
    if (code == HC_ACTION) {
        if (msg->message == kSlideNotification) {
            if (msg->wParam != 0)
                store(s.currentSlide, static_cast<int32_t>(static_cast<uint32_t>(msg->wParam) - kSlideBase));
            else if (load(s.currentSlide) > 0)
                store(s.currentSlide, static_cast<int32_t>(kEndOfShow));
        }
        if ((msg->message == WM_CLOSE || msg->message == WM_QUIT) && loadState(s) != Free)
            storeState(s, ViewerClosing);
        if (msg->message == WM_CREATE && msg->hwnd == load(s.screenWnd)) enforcePlacement(s, msg->hwnd);
    }
    return CallNextHookEx(load(s.callWndHook), code, wParam, lParam);
}

LRESULT CALLBACK GetMsgProc(int code, WPARAM wParam, LPARAM lParam) {
    const MSG *msg = reinterpret_cast<const MSG *>(lParam);
    const int id = msg->hwnd ? findSlotByWindow(msg->hwnd) : -1;
    HHOOK next = id < 0 ? nullptr : load(slots()[id].getMsgHook);
    return CallNextHookEx(next, code, wParam, lParam);
}

// Appends to a terminated text within a buffer of kCommandLineSize.
void append(char *buffer, const char *text) { strcat(buffer, text); }

}  // namespace

extern "C" {

void WINAPI SetDebug(int enable) {
    printf("SetDebug\n");
    fflush(stdout);
    store(g_shared.debugEnabled, static_cast<int32_t>(enable));
    if (enable) {
        printf("enabled\n");
        fflush(stdout);
    }
}

void WINAPI ClosePPT(int id) {
    debugLine("ClosePPT: start%d\n", id);
    if (!validId(id)) return;
    PptSlot &s = slots()[id];
    storeState(s, Free);
    debugLine("Unhook: start %d\n", id);
    if (HHOOK h = load(s.callWndHook)) UnhookWindowsHookEx(h);
    if (HHOOK h = load(s.getMsgHook)) UnhookWindowsHookEx(h);
    store(s.callWndHook, static_cast<HHOOK>(nullptr));
    store(s.getMsgHook, static_cast<HHOOK>(nullptr));
    debugLine("Unhook: exit ok\n");
    if (HWND screen = load(s.screenWnd))
        PostMessageA(screen, WM_CLOSE, 0, 0);
    else
        TerminateThread(load(s.viewerThread), 0);
    CloseHandle(load(s.viewerThread));
    CloseHandle(load(s.viewerProcess));
    zeroRecord(s);
    ownedByThisProcess[id] = false;
    debugLine("ClosePPT: exit ok\n");
}

int WINAPI Resume(int id) {
    debugLine("Resume: %d\n", id);
    if (!validId(id)) return 0;
    PptSlot &s = slots()[id];
    MoveWindow(load(s.screenWnd), load(s.left), load(s.top), load(s.right) - load(s.left),
               load(s.bottom) - load(s.top), TRUE);
    return static_cast<int>(sendCharA(id));
}

int WINAPI Stop(int id) {
    debugLine("Stop:%d\n", id);
    if (!validId(id)) return 0;
    PptSlot &s = slots()[id];
    return MoveWindow(load(s.screenWnd), load(g_shared.parkX), 0, load(s.right) - load(s.left),
                      load(s.bottom) - load(s.top), TRUE);
}

int WINAPI GetCurrentSlide(int id) {
    debugLine("GetCurrentSlide:%d\n", id);
    if (!validId(id)) return -1;
    const PptSlot &s = slots()[id];
    if (loadState(s) == Free) return -1;
    return load(s.currentSlide);
}

int WINAPI NextStep(int id) {
    debugLine("NextStep:%d\n", id);
    if (!validId(id)) return 0;
    PptSlot &s = slots()[id];
    if (load(s.currentSlide) == kEndOfShow) return 0;
    focusShow(load(s.screenWnd));
    return PostMessageA(keyTarget(s), WM_MOUSEWHEEL, 0xFF880000u, 0);
}

int WINAPI PrevStep(int id) {
    debugLine("PrevStep:%d\n", id);
    if (!validId(id)) return 0;
    PptSlot &s = slots()[id];
    focusShow(load(s.screenWnd));
    return PostMessageA(keyTarget(s), WM_MOUSEWHEEL, 0x00780000u, 0);
}

int WINAPI Blank(int id) {
    debugLine("Blank:%d\n", id);
    if (!validId(id)) return 0;
    PptSlot &s = slots()[id];
    HWND foreground = GetForegroundWindow();
    HWND focus = GetFocus();
    focusShow(load(s.screenWnd));
    Sleep(50);
    typeKey(0x42);
    SetForegroundWindow(foreground);
    return reinterpret_cast<int>(SetFocus(focus));
}

int WINAPI Unblank(int id) {
    if (!validId(id)) {
        debugLine("Unblank:%d\n", id);
        return 0;
    }
    return static_cast<int>(sendCharA(id));
}

int WINAPI GotoSlide(int id, int slide) {
    debugLine("GotoSlide %i %i:\n", id, slide);
    if (!validId(id) || slide < 0) return 0;
    // Beyond nine digits is outside what the viewer is asked to take.
    if (slide > 999999999) return 0;
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + slide % 10);
        slide /= 10;
    } while (slide > 0);
    PptSlot &s = slots()[id];
    focusShow(load(s.screenWnd));
    Sleep(50);
    while (n > 0) typeKey(static_cast<BYTE>(digits[--n]));
    typeKey(VK_RETURN);
    return 0;
}

int WINAPI OpenPPT(const char *fileName, char *commandLine, HWND parent, int top, int left, int bottom,
                   int right, int parkX, int viewerMode) {
    store(g_shared.parkX, static_cast<int32_t>(parkX));
    store(g_shared.viewerMode, static_cast<int32_t>(viewerMode));
    debugLine("OpenPPT start: %u; %i, %i, %i, %i\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(parent)),
              top, left, bottom, right);

    const char *modeText = viewerMode == 1 ? " /F /S /N \"" : "/s \"";
    // Refused before a slot is taken: a longer name does not fit the record,
    // a longer command line does not fit the caller's buffer.
    const size_t nameLength = strnlen(fileName, kFileNameSize);
    const size_t callerLength = strnlen(commandLine, kCommandLineSize);
    if (nameLength >= kFileNameSize ||
        callerLength + strlen(modeText) + nameLength + 1 > kCommandLineSize - 1)
        return -1;

    int id = -1;
    for (int i = 0; i < kSlotCount && id < 0; ++i)
        if (loadState(slots()[i]) == Free) id = i;
    if (id < 0) {
        debugLine("OpenPPT: Too many PPTs opened\n");
        return -1;
    }
    PptSlot &s = slots()[id];
    zeroRecord(s);
    memcpy(s.fileName, fileName, nameLength);
    s.fileName[nameLength] = '\0';
    storeState(s, Free);
    store(s.currentSlide, 0);
    store(s.parentWnd, parent);
    store(s.screenWnd, static_cast<HWND>(nullptr));
    store(s.paneWnd, static_cast<HWND>(nullptr));

    if (parent == nullptr || top != 0 || left != 0 || bottom != 0 || right != 0) {
        store(s.left, static_cast<int32_t>(left));
        store(s.top, static_cast<int32_t>(top));
        store(s.right, static_cast<int32_t>(right));
        store(s.bottom, static_cast<int32_t>(bottom));
    } else {
        RECT outer = {};
        GetWindowRect(parent, &outer);
        store(s.left, 0);
        store(s.top, 0);
        store(s.right, static_cast<int32_t>(outer.right - outer.left));
        store(s.bottom, static_cast<int32_t>(outer.bottom - outer.top));
    }

    append(commandLine, modeText);
    append(commandLine, fileName);
    append(commandLine, "\"");

    if (HHOOK old = load(g_shared.cbtHook)) UnhookWindowsHookEx(old);
    HHOOK cbt = SetWindowsHookExA(WH_CBT, CbtProc, moduleHandle, 0);
    store(g_shared.cbtHook, cbt);
    if (!cbt) {
        debugLine("OpenPPT: SetWindowsHookEx failed\n");
        ClosePPT(id);
        return -1;
    }

    storeState(s, Starting);
    Sleep(kPollMs);
    debugLine("%s", commandLine);

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // Suspended, so that the viewer's thread id is in the slot before the
    // viewer can create the window that the hook must recognise.
    if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startup, &process)) {
        debugLine("OpenPPT: CreateProcess failed\n");
        ClosePPT(id);
        return -1;
    }
    store(s.viewerProcess, process.hProcess);
    store(s.viewerThread, process.hThread);
    store(s.viewerProcessId, static_cast<uint32_t>(process.dwProcessId));
    store(s.viewerThreadId, static_cast<uint32_t>(process.dwThreadId));
    ResumeThread(process.hThread);

    const DWORD waitStart = GetTickCount();
    bool found = true;
    while (loadState(s) == Starting) {
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0 ||
            GetTickCount() - waitStart > kWindowWaitMs) {
            found = false;
            break;
        }
        Sleep(kPollMs);
    }
    if (!found) {
        debugLine("OpenPPT: viewer windows not found\n");
        if (HHOOK h = load(g_shared.cbtHook)) UnhookWindowsHookEx(h);
        store(g_shared.cbtHook, static_cast<HHOOK>(nullptr));
        ClosePPT(id);
        return -1;
    }

    debugLine("OpenPPT: Info loaded, no refresh\n");
    storeState(s, Running);
    Resume(id);
    if (HHOOK h = load(s.getMsgHook)) UnhookWindowsHookEx(h);
    store(s.getMsgHook, static_cast<HHOOK>(nullptr));
    ownedByThisProcess[id] = true;
    debugLine("OpenPPT: Exit: id=%i\n", id);
    return id;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    moduleHandle = instance;
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        debugLine("PROCESS_ATTACH\n");
        break;
    case DLL_THREAD_ATTACH:
        debugLine("THREAD_ATTACH\n");
        break;
    case DLL_THREAD_DETACH:
        debugLine("THREAD_DETACH\n");
        break;
    case DLL_PROCESS_DETACH:
        debugLine("PROCESS_DETACH\n");
        for (int id = 0; id < kSlotCount; ++id)
            if (ownedByThisProcess[id]) ClosePPT(id);
        break;
    }
    return TRUE;
}

}  // extern "C"
