// Closing shows, unloading with shows open, and launches that fail.
#include "fixture.h"

#include <algorithm>

namespace {

// The debug output of one ClosePPT call, with the Unhook it makes nested inside. The id follows
// "start" directly in the first line but after a space in the second; the comparisons are exact,
// so both forms matter.
std::string closeLines(int id) {
    const std::string n = std::to_string(id);
    return "ClosePPT: start" + n + "\nUnhook: start " + n + "\nUnhook: exit ok\nClosePPT: exit ok\n";
}

// Checks all 320 bytes, so a leftover handle, rectangle or tail of a file name counts as well as
// the state. The record has no padding bytes that could hold stray values.
bool recordIsZero(const lumerend::PptSlot &s) {
    const char *p = reinterpret_cast<const char *>(&s);
    return std::all_of(p, p + sizeof s, [](char c) { return c == 0; });
}

// Waits for a process, given by id, to end.
bool processEnds(DWORD pid, DWORD ms = 15000) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    // A process id that can no longer be opened is taken as a process that has already ended.
    if (!h) return true;
    // The unsigned difference of two tick counts stays right when the counter wraps. Between
    // checks the loop pumps messages instead of blocking, so this thread can still answer messages
    // while the viewer shuts down.
    const DWORD start = GetTickCount();
    bool ended = false;
    while (!(ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0) && GetTickCount() - start < ms) rig::pump(10);
    CloseHandle(h);
    return ended;
}

// Reads the process id from the viewer's own log, for launches whose slot has already been
// cleared. "start pid=" is 10 characters long, hence the offset; 0 means that the line was not
// found.
DWORD viewerPid(const rig::Viewer &viewer) {
    const std::string t = viewer.text();
    const size_t p = t.find("start pid=");
    return p == std::string::npos ? 0 : std::stoul(t.substr(p + 10));
}

}  // namespace

using Close = ShowTest;
using Unload = ShowTest;
using LaunchFailure = ShowTest;

TEST_F(Close, ClosePPTAsksTheViewerToCloseAndFreesTheSlot) {
    rig::Viewer viewer;
    const int id = open(viewer, host.hwnd(), 0, 0, 200, 300);
    ASSERT_GE(id, 0) << viewer.text();
    ASSERT_TRUE(viewer.waitFor("ready"));
    // The handle is saved now because closing zeroes the record it comes from.
    HWND screen = slot(id).screenWnd;
    std::string printed;
    {
        rig::StdoutCapture out;
        // Both SetDebug calls lie inside the capture, so their lines belong to the expected text:
        // two when switching on, one when switching off.
        lib.SetDebug(1);
        close(id);
        lib.SetDebug(0);
        printed = hostOutput(out.text());
    }
    EXPECT_EQ(printed, "SetDebug\nenabled\n" + closeLines(id) + "SetDebug\n");
    EXPECT_TRUE(recordIsZero(slot(id)));
    // A closed id reports -1, which differs from the 0 of an open show that has had no
    // notification yet.
    EXPECT_EQ(lib.GetCurrentSlide(id), -1);
    EXPECT_TRUE(viewer.waitFor("close hwnd=" + hwndText(screen))) << viewer.text();
    EXPECT_TRUE(viewer.waitFor("exit"));
}

TEST_F(Close, CloseMessageToAViewerWindowMarksTheSlotClosing) {
    // The pane window is any window of the viewer's primary thread.
    rig::Viewer viewer;
    const int id = open(viewer, host.hwnd(), 0, 0, 200, 300, 0, 1);
    ASSERT_GE(id, 0) << viewer.text();
    ASSERT_TRUE(viewer.waitFor("ready"));
    // 258 - 255 sets slide 3, a value that can be recognised after the state changes.
    SendMessageA(slot(id).screenWnd, rig::kNotifyRaw, 258, 0);
    SendMessageA(slot(id).paneWnd, WM_CLOSE, 0, 0);
    // The state is written from the viewer's process into the shared table, and SendMessageA
    // returns after that, so it can be read at once.
    EXPECT_EQ(slot(id).state, lumerend::ViewerClosing);
    EXPECT_EQ(lib.GetCurrentSlide(id), 3) << "a closing slot is still open";
    close(id);
    EXPECT_EQ(slot(id).state, lumerend::Free);
}

TEST_F(Close, CloseMessageWhileTheSlotIsFreeChangesNothing) {
    rig::Viewer viewer;
    const int id = open(viewer, host.hwnd(), 0, 0, 200, 300);
    ASSERT_GE(id, 0) << viewer.text();
    ASSERT_TRUE(viewer.waitFor("ready"));
    // The state alone says Free, as in the middle of ClosePPT.
    slot(id).state = lumerend::Free;
    // The close handling may move an open slot to ViewerClosing but must leave a Free one alone.
    // Otherwise a slot being released would look occupied again.
    SendMessageA(slot(id).screenWnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(slot(id).state, lumerend::Free);
    EXPECT_TRUE(viewer.waitFor("close"));
    close(id);
}

TEST_F(Unload, ClosesTheShowsOfThisProcessInIdOrderAndNoOthers) {
    // A second host holds slot 0; this one opens 1, 2, 3, closes 1 and opens
    // it again (so it is the newest), then closes 2: 1 and 3 are left.
    rig::Viewer held, one, two, three, again;
    // The other host opens first and takes slot 0, so this process gets ids from 1 upwards.
    rig::HolderProcess holder(held.prefix(), held.file());
    ASSERT_EQ(holder.id(), 0) << held.text();
    ASSERT_EQ(open(one, host.hwnd(), 0, 0, 100, 100), 1);
    ASSERT_EQ(open(two, host.hwnd(), 0, 0, 100, 100), 2);
    ASSERT_EQ(open(three, host.hwnd(), 0, 0, 100, 100), 3);
    close(1);
    // The lowest free slot is reused, so id 1 now belongs to the newest show. Closing by id gives
    // 1, 3, while closing by age would give 3, 1, so the output tells the two apart.
    ASSERT_EQ(open(again, host.hwnd(), 0, 0, 100, 100), 1);
    close(2);
    ASSERT_TRUE(again.waitFor("ready"));
    ASSERT_TRUE(three.waitFor("ready"));
    // Unloading clears both records, so the handles needed for the log checks are copied first.
    HWND againScreen = slot(1).screenWnd, threeScreen = slot(3).screenWnd;

    lib.SetDebug(1);
    std::string printed;
    {
        rig::StdoutCapture out;
        lib.unload();
        lib.load();
        printed = hostOutput(out.text());
    }
    ASSERT_TRUE(lib.loaded());
    // The unload has already closed these shows. Left in the set, their ids would make TearDown
    // work on cleared slots.
    opened.clear();
    // The host's own attach and detach lines end in a bare newline and so survive hostOutput,
    // which removes the viewers' lines ending in a carriage return and newline.
    EXPECT_EQ(printed, "PROCESS_DETACH\n" + closeLines(1) + closeLines(3) + "PROCESS_ATTACH\n");
    EXPECT_TRUE(recordIsZero(slot(1)));
    EXPECT_TRUE(recordIsZero(slot(3)));
    EXPECT_NE(slot(0).state, lumerend::Free) << "the other host's show stays open";
    EXPECT_TRUE(again.waitFor("close hwnd=" + hwndText(againScreen))) << again.text();
    EXPECT_TRUE(three.waitFor("close hwnd=" + hwndText(threeScreen))) << three.text();
    // Checked before the holder is released, since the release is what closes that show.
    EXPECT_EQ(held.count("close"), 0);
    holder.release();
    EXPECT_TRUE(held.waitFor("close")) << held.text();
}

TEST_F(LaunchFailure, ViewerThatCannotStart) {
    rig::Viewer viewer;
    // OpenPPT appends to the caller's text in place, so the buffer has the full 520 bytes, not
    // just room for the prefix.
    std::vector<char> buf(lumerend::kCommandLineSize, '\0');
    const std::string prefix = "\"Z:\\no\\such\\viewer.exe\" ";
    memcpy(buf.data(), prefix.data(), prefix.size());
    std::string printed;
    int id;
    {
        rig::StdoutCapture out;
        lib.SetDebug(1);
        id = lib.OpenPPT(viewer.file().c_str(), buf.data(), host.hwnd(), 0, 0, 100, 100, 0, 0);
        lib.SetDebug(0);
        printed = hostOutput(out.text());
    }
    const std::string cmd = prefix + "/s \"" + viewer.file() + "\"";
    EXPECT_EQ(id, -1);
    EXPECT_EQ(std::string(buf.data()), cmd) << "the command line is extended all the same";
    // The command line is printed without a newline, so the failure message follows it directly.
    // The close lines for id 0 show that the slot had been taken and is given back through
    // ClosePPT.
    EXPECT_EQ(printed, "SetDebug\nenabled\nOpenPPT start: " + hwndText(host.hwnd()) + "; 0, 0, 100, 100\n" + cmd +
                           "OpenPPT: CreateProcess failed\n" + closeLines(0) + "SetDebug\n");
    EXPECT_TRUE(recordIsZero(slot(0)));
    // The window-creation hook stays until the next OpenPPT replaces it.
    HHOOK left = shared().cbtHook;
    EXPECT_NE(left, nullptr);

    rig::Viewer good;
    const int next = open(good, host.hwnd(), 0, 0, 100, 100);
    EXPECT_EQ(next, 0) << good.text();
    EXPECT_EQ(shared().cbtHook, nullptr);
    // Removing a hook handle a second time fails, so FALSE here proves that the second OpenPPT had
    // already removed it.
    EXPECT_FALSE(UnhookWindowsHookEx(left)) << "the hook left behind was not removed";
}

struct NoWindowCase {
    const char *name;
    const char *extra;
};

class NoWindows : public ShowTest, public testing::WithParamInterface<NoWindowCase> {};

// The wait for the viewer's windows ends when the viewer ends, or after a
// bound when it lives on without them; the launch is then undone.
TEST_P(NoWindows, LaunchIsUndoneAndRefused) {
    // The extra switch makes the viewer either end at once or live on without a window, which
    // covers both ways the wait can finish.
    rig::Viewer viewer({GetParam().extra});
    std::string printed;
    int id;
    {
        rig::StdoutCapture out;
        lib.SetDebug(1);
        id = open(viewer, host.hwnd(), 0, 0, 100, 100);
        lib.SetDebug(0);
        printed = hostOutput(out.text());
    }
    EXPECT_EQ(id, -1);
    // The leading quote is the one that closes the file name in the printed command line. A search
    // is used because that command line comes before it.
    EXPECT_NE(printed.find("\"OpenPPT: viewer windows not found\n" + closeLines(0) + "SetDebug\n"), std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("Info loaded"), std::string::npos);
    EXPECT_TRUE(recordIsZero(slot(0)));
    // Unlike a failed CreateProcess, this failure leaves no window-creation hook behind.
    EXPECT_EQ(shared().cbtHook, nullptr);
    // A viewer that never showed a window has its primary thread ended.
    const DWORD pid = viewerPid(viewer);
    ASSERT_NE(pid, 0u) << viewer.text();
    EXPECT_TRUE(processEnds(pid));
}

INSTANTIATE_TEST_SUITE_P(LaunchFailure, NoWindows,
                         testing::Values(NoWindowCase{"ViewerEndsEarly", "--exit-early"},
                                         NoWindowCase{"ViewerNeverCreatesItsWindow", "--no-window"}),
                         [](const testing::TestParamInfo<NoWindowCase> &i) { return std::string(i.param.name); });

TEST_F(LaunchFailure, NamesAndCommandLinesBeyondTheBuffersAreRefusedUntouched) {
    rig::Viewer viewer;
    const std::string prefix = viewer.prefix();
    const std::string shortName = "C:\\deck.txt";
    // Screen mode adds "/s " and the quoted name: 4 + name + 1 characters.
    const size_t fixedPart = prefix.size() + 4 + shortName.size() + 1;
    auto padded = [&](size_t total) {
        // "--pad X...X " lengthens the caller's text to reach `total`.
        std::string p = prefix + "--pad ";
        // The 6 is the length of "--pad " and the 1 is the space after the filler. For a total of
        // 519 the caller's text comes to 503 characters, and OpenPPT adds the other 16.
        p += std::string(total - fixedPart - 6 - 1, 'x') + " ";
        return p;
    };
    struct Case {
        const char *what;
        std::string callerText, name;
        bool accepted;
    };
    // The limits leave room for the terminator: 519 characters fit the 520-byte command line and
    // 259 fit the 260-byte name. One more of either is refused.
    const std::vector<Case> cases = {
        {"name of 260", prefix, std::string(260, 'n'), false},
        {"command line of 520", padded(520), shortName, false},
        {"command line of 519", padded(519), shortName, true},
        {"name of 259", prefix, "C:\\" + std::string(256, 'n'), true},
    };
    for (const Case &c : cases) {
        std::vector<char> buf(lumerend::kCommandLineSize, '\0');
        ASSERT_LT(c.callerText.size(), buf.size());
        memcpy(buf.data(), c.callerText.data(), c.callerText.size());
        // The whole buffer is kept, not just the string, so a write beyond the terminator would
        // also be noticed.
        const std::vector<char> before = buf;
        const int id = lib.OpenPPT(c.name.c_str(), buf.data(), host.hwnd(), 0, 0, 100, 100, 0, 0);
        if (c.accepted) {
            EXPECT_GE(id, 0) << c.what << viewer.text();
            EXPECT_EQ(strlen(buf.data()), c.callerText.size() + 4 + c.name.size() + 1) << c.what;
            EXPECT_EQ(std::string(slot(id).fileName), c.name);
            if (id >= 0) opened.insert(id);
            // Closing at once frees slot 0 for the next case. The id is put into the set first
            // because close takes it out again.
            if (id >= 0) close(id);
        } else {
            EXPECT_EQ(id, -1) << c.what;
            EXPECT_EQ(buf, before) << c.what;
            EXPECT_TRUE(recordIsZero(slot(0))) << c.what;
        }
    }
}
