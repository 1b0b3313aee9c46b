// Test host rig: loads the real DLL, gives the tests a host window, reads
// the test viewer's log, captures standard output and records typed keys.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "slot_table.h"

namespace rig {

using OpenFn = int(WINAPI *)(const char *, char *, HWND, int, int, int, int, int, int);
using IdFn = int(WINAPI *)(int);
using CloseFn = void(WINAPI *)(int);
using GotoFn = int(WINAPI *)(int, int);
using SetDebugFn = void(WINAPI *)(int);

std::string binDir();            // folder of the test programs, the DLL and the viewer
std::string tempPath(const std::string &stem);  // unique file name in the temp folder

// The DLL, loaded by its path and called through its plain export names.
class Library {
public:
    Library();
    ~Library();
    void load();
    void unload();
    bool loaded() const { return module_ != nullptr; }
    HMODULE module() const { return module_; }
    // The shared section of the loaded DLL, found through its section table.
    lumerend::SharedData *shared() const;
    DWORD sharedCharacteristics() const;

    OpenFn OpenPPT = nullptr;
    CloseFn ClosePPT = nullptr;
    IdFn Resume = nullptr, Stop = nullptr, GetCurrentSlide = nullptr, NextStep = nullptr, PrevStep = nullptr,
         Blank = nullptr, Unblank = nullptr;
    GotoFn GotoSlide = nullptr;
    SetDebugFn SetDebug = nullptr;

private:
    HMODULE module_ = nullptr;
};

// A top-level window of the test host that receives the shows.
class HostWindow {
public:
    explicit HostWindow(int x = 100, int y = 80, int width = 900, int height = 700);
    ~HostWindow();
    HWND hwnd() const { return hwnd_; }

private:
    HWND hwnd_ = nullptr;
};

// Handles the host thread's messages for a while: a viewer whose window sits
// in the host's window sends it messages that must not wait for long.
void pump(DWORD ms);

struct ViewerOptions {
    std::string extra;  // further test-viewer switches
    int slides = 5;     // written to the presentation file
};

// One launch of the test viewer: its presentation file, its log and the
// command-line prefix that the host prepares.
class Viewer {
public:
    explicit Viewer(const ViewerOptions &options = {});
    ~Viewer();
    const std::string &file() const { return file_; }
    // The caller's text in a 520-character buffer, ready for OpenPPT.
    std::vector<char> commandLine() const;
    std::string prefix() const { return prefix_; }
    std::vector<std::string> lines() const;
    std::string text() const;
    // Waits (handling host messages) until a log line contains `needle`.
    bool waitFor(const std::string &needle, DWORD ms = 15000) const;
    int count(const std::string &needle) const;
    // Posts a marker to `target` and waits for the viewer to log it: every
    // message posted to that thread before it has then been handled.
    bool sync(HWND target) const;

private:
    std::string file_, log_, prefix_;
};

// Redirects this process's standard output into a file while alive.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    std::string text();  // what was written so far

private:
    int saved_ = -1;
    std::string path_;
};

// Records the keys that enter the system's input, whichever window they reach.
struct KeyEvent {
    DWORD vk;
    bool up;
    bool operator==(const KeyEvent &o) const { return vk == o.vk && up == o.up; }
};
class KeyRecorder {
public:
    KeyRecorder();
    ~KeyRecorder();
    std::vector<KeyEvent> events();
    bool waitForCount(size_t n, DWORD ms = 10000);

private:
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    HANDLE ready_ = nullptr;
};

std::vector<KeyEvent> typed(const std::string &keys);  // down and up for each key

// Window placement as the library's moves take it.
RECT placement(HWND hwnd);
HWND container(HWND hwnd);  // GA_PARENT, or 0 for a top-level window

constexpr UINT kNotifyRaw = WM_APP + 1;
constexpr UINT kMarker = WM_APP + 2;

// Makes sure no viewer outlives its test: ends the processes of every slot
// that this process opened and left open.
void endViewers(lumerend::SharedData *shared);

// Second host process that holds one show open until told to end.
class HolderProcess {
public:
    HolderProcess(const std::string &commandPrefix, const std::string &file);
    ~HolderProcess();
    int id() const { return id_; }
    void release();

private:
    PROCESS_INFORMATION pi_ = {};
    HANDLE event_ = nullptr;
    std::string idFile_;
    int id_ = -1;
};
int holderMain(int argc, char **argv);  // the second host's own entry

}  // namespace rig
