// Common fixture: the loaded DLL, a host window, and the ids that a test
// opened, closed (and their viewers ended) at the end whatever happened.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "rig.h"

class ShowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lib.loaded()) << "Lumerend.dll did not load";
        ASSERT_NE(lib.shared(), nullptr);
    }
    void TearDown() override {
        if (!lib.loaded()) return;
        lib.SetDebug(0);
        for (int id : opened) {
            TerminateProcess(slot(id).viewerProcess, 1);
            lib.ClosePPT(id);
        }
        rig::pump(20);
    }

    lumerend::PptSlot &slot(int id) { return lib.shared()->SlotTable[id]; }
    lumerend::SharedData &shared() { return *lib.shared(); }

    // Opens a show of `viewer` and remembers the id for the clean-up.
    int open(const rig::Viewer &viewer, HWND parent, int top, int left, int bottom, int right, int parkX = 0,
             int mode = 0, std::string *commandLineOut = nullptr) {
        std::vector<char> buf = viewer.commandLine();
        const int id = lib.OpenPPT(viewer.file().c_str(), buf.data(), parent, top, left, bottom, right, parkX, mode);
        if (commandLineOut) *commandLineOut = buf.data();
        if (id >= 0) opened.insert(id);
        return id;
    }
    void close(int id) {
        lib.ClosePPT(id);
        opened.erase(id);
    }
    HWND keyTarget(int id) { return shared().viewerMode == 1 ? slot(id).paneWnd : slot(id).screenWnd; }
    // Waits until GetCurrentSlide reports `expected`.
    bool waitSlide(int id, int expected, DWORD ms = 10000) {
        const DWORD start = GetTickCount();
        while (lib.GetCurrentSlide(id) != expected) {
            if (GetTickCount() - start > ms) return false;
            rig::pump(10);
        }
        return true;
    }

    rig::Library lib;
    rig::HostWindow host;
    std::set<int> opened;
};

// The library's lines from this process: drops the DllMain lines that a
// viewer process (which inherits our standard output, in text mode) adds.
inline std::string hostOutput(std::string text) {
    for (const char *line : {"PROCESS_ATTACH\r\n", "PROCESS_DETACH\r\n", "THREAD_ATTACH\r\n", "THREAD_DETACH\r\n"})
        for (size_t p = text.find(line); p != std::string::npos; p = text.find(line)) text.erase(p, strlen(line));
    return text;
}

inline std::string hwndText(HWND h) { return std::to_string(reinterpret_cast<unsigned long>(h)); }
