// The shared table, the debug switch and the library's life in a process.
#include "fixture.h"

#include <functional>

namespace {

// Copies the raw bytes, so a later comparison notices a change in any field, and the copy stays as
// it was while the live table moves on.
std::vector<char> snapshot(const lumerend::SharedData &d) {
    const char *p = reinterpret_cast<const char *>(&d);
    return std::vector<char>(p, p + sizeof d);
}

// Ends at once; the thread is wanted only for the attach and detach calls that the DLL gets from
// it.
DWORD WINAPI idleThread(LPVOID) { return 0; }

}  // namespace

using SharedTable = ShowTest;
using Debug = ShowTest;

// Every ctest case starts a fresh Wine session, so this is the first load.
TEST_F(SharedTable, StartsEmptyInASharedSection) {
    const DWORD flags = lib.sharedCharacteristics();
    EXPECT_TRUE(flags & IMAGE_SCN_MEM_SHARED);
    EXPECT_TRUE(flags & IMAGE_SCN_MEM_READ);
    EXPECT_TRUE(flags & IMAGE_SCN_MEM_WRITE);

    // Taken before any library call in this test, so it shows the section as it was loaded.
    const std::vector<char> bytes = snapshot(shared());
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<long>(bytes.size())) << "not all zero";

    rig::StdoutCapture out;
    std::vector<int> answers;
    // Ids 0 to 15 are the whole valid range, and a slot without a show answers -1.
    for (int id = 0; id < 16; ++id) answers.push_back(lib.GetCurrentSlide(id));
    const std::string printed = out.text();
    EXPECT_EQ(answers, std::vector<int>(16, -1));
    EXPECT_EQ(printed, "") << "debug lines are off until SetDebug";
}

TEST_F(SharedTable, StartsFromZeroAgainOnceNoProcessHasItLoaded) {
    // No launch yet, so no other process of the session has mapped the library.
    lib.SetDebug(1);
    // With the last mapping gone, the system sets the section up afresh on the next load. Had
    // another process kept the DLL loaded, the 1 set above would still be there.
    lib.unload();
    lib.load();
    ASSERT_TRUE(lib.loaded());
    EXPECT_EQ(shared().debugEnabled, 0);
}

TEST_F(SharedTable, IsOneTableForEveryProcess) {
    // A second host process opens a show: this process sees its slot, and
    // its debug switch is ours.
    rig::Viewer viewer;
    // The constructor returns after the holder has reported its id, so OpenPPT is over there and
    // the slot can be read here.
    rig::HolderProcess holder(viewer.prefix(), viewer.file());
    ASSERT_GE(holder.id(), 0) << viewer.text();
    const lumerend::PptSlot &s = slot(holder.id());
    EXPECT_NE(s.state, lumerend::Free);
    EXPECT_EQ(std::string(s.fileName), viewer.file());
    ASSERT_TRUE(viewer.waitFor("start pid=" + std::to_string(s.viewerProcessId))) << viewer.text();
    EXPECT_EQ(lib.GetCurrentSlide(holder.id()), 0);
    // Waits for the holder process to end, so the state below is read after its unload. The
    // reference s still works, as it points into this process's own mapping.
    holder.release();
    EXPECT_EQ(s.state, lumerend::Free) << "the holder's unload closes its slot";
    EXPECT_TRUE(viewer.waitFor("exit")) << viewer.text();
}

struct SetDebugCase {
    // Kept in the table as given, not reduced to 0 or 1: after SetDebug(7) the field holds 7.
    int enable;
    const char *lines;
};

TEST_F(Debug, SetDebugAlwaysPrintsItselfAndSwitchesTheLines) {
    // The order counts: the closing 0 follows enabled cases and so proves that the lines can be
    // switched off again.
    for (const SetDebugCase &c : {SetDebugCase{0, "SetDebug\n"}, SetDebugCase{7, "SetDebug\nenabled\n"},
                                  SetDebugCase{-1, "SetDebug\nenabled\n"}, SetDebugCase{0, "SetDebug\n"}}) {
        std::string printed;
        {
            rig::StdoutCapture out;
            lib.SetDebug(c.enable);
            // A call that prints only while debugging is on. For 7 the capture holds "SetDebug",
            // "enabled" and "GetCurrentSlide:3", for 0 just "SetDebug".
            lib.GetCurrentSlide(3);
            printed = out.text();
        }
        const std::string expected = std::string(c.lines) + (c.enable ? "GetCurrentSlide:3\n" : "");
        EXPECT_EQ(printed, expected) << "SetDebug(" << c.enable << ")";
        EXPECT_EQ(shared().debugEnabled, c.enable);
    }
}

TEST_F(Debug, ThreadsPrintAttachAndDetach) {
    lib.SetDebug(1);
    std::string printed;
    {
        rig::StdoutCapture out;
        HANDLE t = CreateThread(nullptr, 0, idleThread, nullptr, 0, nullptr);
        // The detach line is printed while the thread ends, so the capture may be read only after
        // this wait.
        WaitForSingleObject(t, 10000);
        CloseHandle(t);
        printed = out.text();
    }
    EXPECT_EQ(printed, "THREAD_ATTACH\nTHREAD_DETACH\n");
}

TEST_F(Debug, IdsOutOfRangeOnlyPrintTheirLine) {
    struct Call {
        const char *line;
        // One signature for all exports; ClosePPT returns nothing, so its wrapper answers 0.
        std::function<int(int)> call;
    };
    const std::vector<Call> calls = {
        {"ClosePPT: start%d\n", [&](int id) { lib.ClosePPT(id); return 0; }},
        {"Resume: %d\n", [&](int id) { return lib.Resume(id); }},
        {"Stop:%d\n", [&](int id) { return lib.Stop(id); }},
        {"GetCurrentSlide:%d\n", [&](int id) { return lib.GetCurrentSlide(id); }},
        {"NextStep:%d\n", [&](int id) { return lib.NextStep(id); }},
        {"PrevStep:%d\n", [&](int id) { return lib.PrevStep(id); }},
        {"Blank:%d\n", [&](int id) { return lib.Blank(id); }},
        {"Unblank:%d\n", [&](int id) { return lib.Unblank(id); }},
        {"GotoSlide %d 4:\n", [&](int id) { return lib.GotoSlide(id, 4); }},
    };
    // Comes before the snapshot because it changes debugEnabled, which would otherwise count as a
    // changed table.
    lib.SetDebug(1);
    rig::KeyRecorder keys;
    const std::vector<char> before = snapshot(shared());
    // -1 and 16 lie directly outside the valid range 0 to 15, and 1000 lies far beyond it.
    for (int id : {-1, 16, 1000}) {
        for (const Call &c : calls) {
            std::string printed;
            int result;
            {
                rig::StdoutCapture out;
                result = c.call(id);
                printed = out.text();
            }
            char expected[64];
            // The table's lines are format strings: id 16 turns the last one into "GotoSlide 16
            // 4:".
            snprintf(expected, sizeof expected, c.line, id);
            EXPECT_EQ(printed, expected);
            if (std::string(c.line).rfind("GetCurrentSlide", 0) == 0) EXPECT_EQ(result, -1) << id;
        }
    }
    EXPECT_EQ(snapshot(shared()), before) << "the table changed";
    // Gives keys that are still on their way time to reach the recorder before it is found empty.
    rig::pump(50);
    EXPECT_TRUE(keys.events().empty()) << "keys were typed";
}

TEST_F(Debug, UnloadWithoutSlotsPrintsDetachAndLeavesTheTable) {
    // Another process keeps the library (and a show) alive meanwhile.
    rig::Viewer viewer;
    // The holder's mapping keeps the section alive, so the unload below does not reset it as in
    // StartsFromZeroAgainOnceNoProcessHasItLoaded.
    rig::HolderProcess holder(viewer.prefix(), viewer.file());
    ASSERT_GE(holder.id(), 0) << viewer.text();
    lib.SetDebug(1);
    const std::vector<char> before = snapshot(shared());
    std::string printed;
    {
        rig::StdoutCapture out;
        // The debug switch lives in the shared section and outlasts this unload, which is why the
        // new load prints its attach line without another SetDebug.
        lib.unload();
        lib.load();
        printed = out.text();
    }
    ASSERT_TRUE(lib.loaded());
    EXPECT_EQ(printed, "PROCESS_DETACH\nPROCESS_ATTACH\n");
    EXPECT_EQ(snapshot(shared()), before);
}
