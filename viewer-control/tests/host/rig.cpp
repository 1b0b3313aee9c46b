/*
 * Gives the tests what they need around the library: it loads the DLL and finds its shared
 * section, prepares files and command lines for viewers, and reads back what they log. News from
 * other processes arrives through temp files that are read again until the awaited text shows up.
 * Those waits go through pump(), so the host thread keeps answering window messages meanwhile.
 * Typed keys are collected by a thread with its own message loop and handed over under a lock. A
 * second copy of the program runs holderMain() and works with HolderProcess through two files and
 * a named event.
 */
#include "rig.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace rig {

std::string binDir() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.find_last_of("\\/"));
}

// Only makes up a name and creates no file. The process id keeps the two hosts apart and the
// counter keeps calls apart: in process 1234 the first call for "deck" ends in
// lumerend-deck-1234-1.
std::string tempPath(const std::string &stem) {
    static int counter = 0;
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    return std::string(dir) + "lumerend-" + stem + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++counter);
}

namespace {
// The share flags matter because the writer, a viewer or the redirected stdout, may still have the
// file open. A file that cannot be opened reads as empty, so polling callers simply try again.
std::string readWhole(const std::string &path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string out;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    CloseHandle(h);
    return out;
}

// The temporary stream closes at the end of the statement, so the text is in the file before a
// caller starts a process that reads it.
void writeWhole(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}
}  // namespace

Library::Library() { load(); }
Library::~Library() { unload(); }

void Library::load() {
    if (module_) return;
    module_ = LoadLibraryA((binDir() + "\\Lumerend.dll").c_str());
    if (!module_) return;
    // The entries are looked up again on each load, since the DLL may come back at another
    // address. After unload() the old pointers must not be called until load() has run.
    auto get = [this](const char *name) { return GetProcAddress(module_, name); };
    OpenPPT = reinterpret_cast<OpenFn>(get("OpenPPT"));
    ClosePPT = reinterpret_cast<CloseFn>(get("ClosePPT"));
    Resume = reinterpret_cast<IdFn>(get("Resume"));
    Stop = reinterpret_cast<IdFn>(get("Stop"));
    GetCurrentSlide = reinterpret_cast<IdFn>(get("GetCurrentSlide"));
    NextStep = reinterpret_cast<IdFn>(get("NextStep"));
    PrevStep = reinterpret_cast<IdFn>(get("PrevStep"));
    Blank = reinterpret_cast<IdFn>(get("Blank"));
    Unblank = reinterpret_cast<IdFn>(get("Unblank"));
    GotoSlide = reinterpret_cast<GotoFn>(get("GotoSlide"));
    SetDebug = reinterpret_cast<SetDebugFn>(get("SetDebug"));
}

void Library::unload() {
    if (!module_) return;
    FreeLibrary(module_);
    module_ = nullptr;
}

namespace {
const IMAGE_SECTION_HEADER *sharedSection(HMODULE module) {
    if (!module) return nullptr;
    // A module handle is the address where the image is mapped, so the PE headers can be read
    // straight from memory.
    auto *base = reinterpret_cast<const BYTE *>(module);
    auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
    const IMAGE_SECTION_HEADER *sec = IMAGE_FIRST_SECTION(nt);
    // Section names fill eight bytes and are not always terminated. Comparing eight covers the
    // seven letters of ".shared" and its zero, so a longer name does not match.
    for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i)
        if (strncmp(reinterpret_cast<const char *>(sec[i].Name), ".shared", 8) == 0) return &sec[i];
    return nullptr;
}
}  // namespace

lumerend::SharedData *Library::shared() const {
    const IMAGE_SECTION_HEADER *sec = sharedSection(module_);
    if (!sec) return nullptr;
    // VirtualAddress is an offset from the image base. The pointer leads into this process's
    // mapping and is valid only until unload().
    return reinterpret_cast<lumerend::SharedData *>(reinterpret_cast<BYTE *>(module_) + sec->VirtualAddress);
}

DWORD Library::sharedCharacteristics() const {
    const IMAGE_SECTION_HEADER *sec = sharedSection(module_);
    return sec ? sec->Characteristics : 0;
}

namespace {
LRESULT CALLBACK hostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcA(hwnd, msg, wp, lp); }
}  // namespace

HostWindow::HostWindow(int x, int y, int width, int height) {
    // A window class may be registered only once per process, while tests create many host
    // windows.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = hostProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "LumerendTestHost";
        RegisterClassA(&wc);
        registered = true;
    }
    // WS_CLIPCHILDREN keeps the host from painting over a show window that sits inside it.
    hwnd_ = CreateWindowExA(0, "LumerendTestHost", "test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN,
                            x, y, width, height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    SetForegroundWindow(hwnd_);
    pump(20);
}

HostWindow::~HostWindow() {
    DestroyWindow(hwnd_);
    pump(10);
}

void pump(DWORD ms) {
    const DWORD start = GetTickCount();
    do {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        // Sleeps until input arrives, but at most 5 ms, so the time limit is checked regularly.
        // The unsigned difference below stays right when the tick count wraps: from 0xFFFFFFF0 to
        // 0x10 is 32 ms.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    } while (GetTickCount() - start < ms);
}

Viewer::Viewer(const ViewerOptions &options) {
    file_ = tempPath("deck") + ".txt";
    log_ = tempPath("viewer") + ".log";
    writeWhole(file_, std::to_string(options.slides) + "\n");
    // The log exists and is empty from the start, so text() gives "" as long as no viewer has
    // written to it.
    writeWhole(log_, "");
    prefix_ = "\"" + binDir() + "\\lumeview.exe\" --log \"" + log_ + "\" ";
    if (!options.extra.empty()) prefix_ += options.extra + " ";
}

Viewer::~Viewer() {
    DeleteFileA(file_.c_str());
    DeleteFileA(log_.c_str());
}

std::vector<char> Viewer::commandLine() const {
    std::vector<char> buf(lumerend::kCommandLineSize, '\0');
    // The zero fill ends the string. The prefix must leave room in the buffer for that zero and
    // for the mode text and file name that OpenPPT adds in place.
    memcpy(buf.data(), prefix_.data(), prefix_.size());
    return buf;
}

std::string Viewer::text() const { return readWhole(log_); }

std::vector<std::string> Viewer::lines() const {
    std::vector<std::string> out;
    std::istringstream in(text());
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

bool Viewer::waitFor(const std::string &needle, DWORD ms) const {
    const DWORD start = GetTickCount();
    for (;;) {
        // The log is searched before the clock is checked, so text that is already there succeeds
        // even with a wait of 0 ms.
        if (text().find(needle) != std::string::npos) return true;
        if (GetTickCount() - start > ms) return false;
        pump(10);
    }
}

int Viewer::count(const std::string &needle) const {
    const std::string t = text();
    int n = 0;
    // The search goes on one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    for (size_t p = t.find(needle); p != std::string::npos; p = t.find(needle, p + 1)) ++n;
    return n;
}

bool Viewer::sync(HWND target) const {
    static unsigned counter = 1000;
    // A new number for each call keeps an older marker in the log from ending this wait; the first
    // one is 1001.
    const unsigned n = ++counter;
    PostMessageA(target, kMarker, n, 0);
    return waitFor("marker " + std::to_string(n));
}

StdoutCapture::StdoutCapture() {
    path_ = tempPath("stdout") + ".txt";
    // Text buffered before the capture must leave for the old output first, or it would land in
    // the file.
    fflush(stdout);
    saved_ = _dup(1);
    // Binary mode keeps "\n" as a single byte, so tests can compare the text exactly.
    int fd = _open(path_.c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, 0600);
    _dup2(fd, 1);
    _close(fd);
}

StdoutCapture::~StdoutCapture() {
    // The last captured text must go to the file before descriptor 1 is switched back. That switch
    // also closes the file, which lets it be deleted.
    fflush(stdout);
    _dup2(saved_, 1);
    _close(saved_);
    DeleteFileA(path_.c_str());
}

std::string StdoutCapture::text() {
    fflush(stdout);
    return readWhole(path_);
}

namespace {
CRITICAL_SECTION keyLock;
// One log for the whole process, guarded by keyLock, so only one KeyRecorder may be alive at a
// time.
std::vector<KeyEvent> *keyLog = nullptr;

LRESULT CALLBACK keyboardProc(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION) {
        auto *k = reinterpret_cast<KBDLLHOOKSTRUCT *>(lp);
        EnterCriticalSection(&keyLock);
        if (keyLog) keyLog->push_back({k->vkCode, (k->flags & LLKHF_UP) != 0});
        LeaveCriticalSection(&keyLock);
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

DWORD WINAPI keyThread(LPVOID ready) {
    // Windows calls a low-level keyboard hook on the thread that installed it, and only while that
    // thread fetches messages. Hence the separate thread and the loop below, which WM_QUIT ends.
    HHOOK hook = SetWindowsHookExA(WH_KEYBOARD_LL, keyboardProc, GetModuleHandleA(nullptr), 0);
    MSG m;
    PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);  // make the queue before the test posts to it
    SetEvent(static_cast<HANDLE>(ready));
    while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
    UnhookWindowsHookEx(hook);
    return 0;
}
}  // namespace

KeyRecorder::KeyRecorder() {
    static bool init = false;
    if (!init) {
        InitializeCriticalSection(&keyLock);
        init = true;
    }
    EnterCriticalSection(&keyLock);
    keyLog = new std::vector<KeyEvent>;
    LeaveCriticalSection(&keyLock);
    ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, keyThread, ready_, 0, &threadId_);
    // Returns once the thread has made its hook call and its queue, so keys typed after
    // construction are seen and the destructor's WM_QUIT has a queue to reach.
    WaitForSingleObject(ready_, 10000);
}

KeyRecorder::~KeyRecorder() {
    PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
    // The hook thread has to end before the log it writes to is deleted.
    WaitForSingleObject(thread_, 10000);
    CloseHandle(thread_);
    CloseHandle(ready_);
    EnterCriticalSection(&keyLock);
    delete keyLog;
    keyLog = nullptr;
    LeaveCriticalSection(&keyLock);
}

std::vector<KeyEvent> KeyRecorder::events() {
    EnterCriticalSection(&keyLock);
    std::vector<KeyEvent> copy = *keyLog;
    LeaveCriticalSection(&keyLock);
    return copy;
}

bool KeyRecorder::waitForCount(size_t n, DWORD ms) {
    const DWORD start = GetTickCount();
    while (events().size() < n) {
        if (GetTickCount() - start > ms) return false;
        pump(10);
    }
    return true;
}

std::vector<KeyEvent> typed(const std::string &keys) {
    std::vector<KeyEvent> out;
    for (char c : keys) {
        // Digits and capital letters have their character code as key code, but small letters do
        // not. "1\n" gives 0x31 down, 0x31 up, VK_RETURN down, VK_RETURN up.
        const DWORD vk = c == '\n' ? VK_RETURN : static_cast<DWORD>(c);
        out.push_back({vk, false});
        out.push_back({vk, true});
    }
    return out;
}

HWND container(HWND hwnd) {
    // GA_PARENT ignores owners, which GetParent would return for an owned top-level window.
    HWND p = GetAncestor(hwnd, GA_PARENT);
    return p == GetDesktopWindow() ? nullptr : p;
}

RECT placement(HWND hwnd) {
    RECT r = {};
    GetWindowRect(hwnd, &r);
    // The rectangle is mapped as two points from screen to the parent's client area. With the
    // client origin at 108,110, a window at screen 148,140 is placed at 40,30.
    if (HWND p = container(hwnd)) MapWindowPoints(nullptr, p, reinterpret_cast<POINT *>(&r), 2);
    return r;
}

void endViewers(lumerend::SharedData *shared) {
    if (!shared) return;
    for (auto &slot : shared->SlotTable)
        if (slot.state != lumerend::Free && slot.viewerProcess) TerminateProcess(slot.viewerProcess, 1);
}

HolderProcess::HolderProcess(const std::string &commandPrefix, const std::string &file) {
    const std::string work = tempPath("holder");
    idFile_ = work + ".id";
    writeWhole(work, commandPrefix + "\n" + file + "\n");
    const std::string eventName = "LumerendHolder" + std::to_string(GetCurrentProcessId());
    // Must exist before the process starts, because the holder only opens the event by name. It is
    // manual-reset, so it stays set once signalled.
    event_ = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string cmd = "\"" + std::string(self) + "\" --hold \"" + work + "\" " + eventName;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_)) return;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 20000) {
        std::string got = readWhole(idFile_);
        // The closing newline shows that the id is complete; without it "1" could be the first
        // half of "12". If none comes within 20 seconds, id_ stays -1.
        if (!got.empty() && got.back() == '\n') {
            id_ = atoi(got.c_str());
            break;
        }
        pump(20);
    }
}

void HolderProcess::release() {
    // Makes a second call harmless: the destructor calls release() again after a test has done so,
    // and a failed launch leaves the handle null.
    if (!pi_.hProcess) return;
    SetEvent(event_);
    WaitForSingleObject(pi_.hProcess, 20000);
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
    pi_ = {};
}

HolderProcess::~HolderProcess() {
    release();
    CloseHandle(event_);
    DeleteFileA(idFile_.c_str());
}

int holderMain(int argc, char **argv) {
    if (argc < 4) return 2;
    std::istringstream in(readWhole(argv[2]));
    std::string prefix, file;
    std::getline(in, prefix);
    std::getline(in, file);
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, argv[3]);
    Library lib;
    std::vector<char> buf(lumerend::kCommandLineSize, '\0');
    memcpy(buf.data(), prefix.data(), prefix.size());
    const int id = lib.OpenPPT(file.c_str(), buf.data(), nullptr, 0, 0, 200, 300, 0, 0);
    writeWhole(std::string(argv[2]) + ".id", std::to_string(id) + "\n");
    while (WaitForSingleObject(release, 0) == WAIT_TIMEOUT) pump(20);
    // Unloading while the process still runs normally makes the DLL close the show it holds.
    lib.unload();
    return 0;
}

}  // namespace rig
