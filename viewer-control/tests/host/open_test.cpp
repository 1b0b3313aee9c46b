#include "fixture.h"

#include <memory>

using lumerend::Running;

struct ModeCase {
    const char *name;
    int mode;
    const char *extra;
    bool showLast;  // the show window is the last awaited window
};

class Open : public ShowTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(Open, CatchesTheShowAndPutsItIntoTheHostRectangle) {
    const ModeCase &c = GetParam();
    const bool pane = c.mode == 1;
    rig::Viewer viewer({c.extra});
    std::string cmd;
    std::string printed;
    int id;
    {
        rig::StdoutCapture out;
        lib.SetDebug(1);
        id = open(viewer, host.hwnd(), 30, 40, 330, 440, 1500, c.mode, &cmd);
        lib.SetDebug(0);
        printed = hostOutput(out.text());
    }
    ASSERT_GE(id, 0) << printed << viewer.text();

    // The buffer gains the mode text and the quoted name in place.
    const std::string expectedCmd = viewer.prefix() + (pane ? " /F /S /N \"" : "/s \"") + viewer.file() + "\"";
    EXPECT_EQ(cmd, expectedCmd);

    const std::string idText = std::to_string(id);
    const std::string expectedLines = "SetDebug\nenabled\nOpenPPT start: " + hwndText(host.hwnd()) +
                                      "; 30, 40, 330, 440\n" + expectedCmd + "OpenPPT: Info loaded, no refresh\n" +
                                      "Resume: " + idText + "\nUnblank:" + idText + "\nOpenPPT: Exit: id=" + idText +
                                      "\nSetDebug\n";
    EXPECT_EQ(printed, expectedLines);

    lumerend::PptSlot &s = slot(id);
    EXPECT_EQ(s.state, Running);
    EXPECT_EQ(s.parentWnd, host.hwnd());
    EXPECT_EQ(s.left, 40);
    EXPECT_EQ(s.top, 30);
    EXPECT_EQ(s.right, 440);
    EXPECT_EQ(s.bottom, 330);
    EXPECT_EQ(std::string(s.fileName), viewer.file());
    EXPECT_EQ(s.currentSlide, 0);
    EXPECT_EQ(s.getMsgHook, nullptr) << "the get-message hook ends with the launch";
    EXPECT_NE(s.callWndHook, nullptr);
    EXPECT_EQ(shared().cbtHook, nullptr);
    ASSERT_NE(s.screenWnd, nullptr);
    EXPECT_EQ(GetWindowThreadProcessId(s.screenWnd, nullptr), s.viewerThreadId);
    EXPECT_EQ(pane, s.paneWnd != nullptr);
    if (pane) {
        EXPECT_EQ(GetWindowThreadProcessId(s.paneWnd, nullptr), s.viewerThreadId);
        // The pane window keeps the parent and place that the viewer gave it.
        ASSERT_TRUE(viewer.waitFor("ready"));
        const bool topLevel = std::string(c.extra) == "--pane-first";
        EXPECT_EQ(rig::container(s.paneWnd), topLevel ? nullptr : s.screenWnd);
        const RECT p = rig::placement(s.paneWnd);
        const RECT asCreated = topLevel ? RECT{700, 10, 900, 160} : RECT{10, 10, 210, 160};
        EXPECT_TRUE(EqualRect(&p, &asCreated)) << p.left << "," << p.top << "," << p.right << "," << p.bottom;
    }

    // The show window sits in the host window, on the rectangle.
    EXPECT_EQ(rig::container(s.screenWnd), host.hwnd());
    const RECT r = rig::placement(s.screenWnd);
    EXPECT_EQ(r.left, 40) << viewer.text();
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(r.right, 440);
    EXPECT_EQ(r.bottom, 330);

    // The key target window got the character A.
    const std::string screen = hwndText(s.screenWnd);
    EXPECT_TRUE(viewer.waitFor("unblank hwnd=" + hwndText(pane ? s.paneWnd : s.screenWnd))) << viewer.text();
    // By its WM_CREATE the show window had the host as parent. Its place then is the park
    // position or already the rectangle; under Wine, when OpenPPT's wait ended before the
    // creation was complete, it may still be the viewer's own until OpenPPT's move, whose
    // result the checks above cover.
    ASSERT_TRUE(viewer.waitFor("ready")) << viewer.text();
    bool seen = !c.showLast;
    for (const std::string &line : viewer.lines())
        if (c.showLast && line.find("msg screenClass hwnd=" + screen + " id=0x0001 ") == 0) {
            seen = true;
            const std::string parentText = "parent=" + hwndText(host.hwnd()) + " rect=";
            EXPECT_NE(line.find(parentText), std::string::npos) << line;
        }
    EXPECT_TRUE(seen) << viewer.text();

    // Look-alike windows (a longer class name that begins with the show's,
    // a show-class window of another thread) are neither recorded nor moved.
    for (const std::string &line : viewer.lines()) {
        if (line.rfind("decoy ", 0) != 0) continue;
        const size_t h = line.find("hwnd=") + 5;
        HWND decoy = reinterpret_cast<HWND>(std::stoul(line.substr(h)));
        EXPECT_NE(decoy, s.screenWnd) << line;
        // As created: no parent, at 5,5 (logged once its creation was over).
        EXPECT_NE(line.find(" parent=0 rect=5,5,"), std::string::npos) << line;
    }

    close(id);
    EXPECT_TRUE(viewer.waitFor("exit")) << viewer.text();
    EXPECT_EQ(slot(id).state, lumerend::Free);
    EXPECT_EQ(slot(id).screenWnd, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modes, Open,
                         testing::Values(ModeCase{"Screen", 0, "", true}, ModeCase{"Pane", 1, "", false},
                                         ModeCase{"PaneWindowFirst", 1, "--pane-first", true},
                                         ModeCase{"ScreenWithDecoys", 7, "--decoys", true}),
                         [](const testing::TestParamInfo<ModeCase> &i) { return std::string(i.param.name); });

// The rectangle rule: the edges as given, or the parent's outer size when a
// parent comes with four zero edges.
struct RectCase {
    const char *name;
    bool withParent;
    int top, left, bottom, right;
    RECT stored;  // left, top, right, bottom
};

class ShowRectangle : public ShowTest, public testing::WithParamInterface<RectCase> {};

TEST_P(ShowRectangle, IsStoredAndTheShowEndsOnIt) {
    const RectCase &c = GetParam();
    rig::Viewer viewer;
    HWND parent = c.withParent ? host.hwnd() : nullptr;
    const int id = open(viewer, parent, c.top, c.left, c.bottom, c.right, 1200);
    ASSERT_GE(id, 0) << viewer.text();
    lumerend::PptSlot &s = slot(id);
    EXPECT_EQ(s.left, c.stored.left);
    EXPECT_EQ(s.top, c.stored.top);
    EXPECT_EQ(s.right, c.stored.right);
    EXPECT_EQ(s.bottom, c.stored.bottom);
    ASSERT_TRUE(viewer.waitFor("ready")) << viewer.text();
    EXPECT_EQ(rig::container(s.screenWnd), parent);
    const RECT r = rig::placement(s.screenWnd);
    EXPECT_EQ(r.left, c.stored.left);
    EXPECT_EQ(r.top, c.stored.top);
    EXPECT_EQ(r.right, c.stored.right);
    EXPECT_EQ(r.bottom, c.stored.bottom);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShowRectangle,
    testing::Values(RectCase{"ParentAndZeroEdgesFillsTheParent", true, 0, 0, 0, 0, {0, 0, 900, 700}},
                    RectCase{"OneNonzeroEdgeIsEnough", true, 0, 0, 600, 800, {0, 0, 800, 600}},
                    RectCase{"ArgumentsComeTopLeftBottomRight", true, 10, 20, 310, 420, {20, 10, 420, 310}},
                    RectCase{"NoParentAndZeroEdgesStaysEmpty", false, 0, 0, 0, 0, {0, 0, 0, 0}},
                    RectCase{"NoParentTakesScreenCoordinates", false, 50, 60, 250, 360, {60, 50, 360, 250}}),
    [](const testing::TestParamInfo<RectCase> &i) { return std::string(i.param.name); });

using Slots = ShowTest;

TEST_F(Slots, TwoShowsTakeSlotsZeroAndOneAndStayApart) {
    rig::Viewer first, second;
    const int a = open(first, host.hwnd(), 0, 0, 300, 400);
    const int b = open(second, host.hwnd(), 0, 450, 300, 850);
    ASSERT_EQ(a, 0) << first.text();
    ASSERT_EQ(b, 1) << second.text();
    EXPECT_NE(slot(a).viewerThreadId, slot(b).viewerThreadId);
    EXPECT_EQ(GetWindowThreadProcessId(slot(a).screenWnd, nullptr), slot(a).viewerThreadId);
    EXPECT_EQ(GetWindowThreadProcessId(slot(b).screenWnd, nullptr), slot(b).viewerThreadId);
    EXPECT_EQ(rig::placement(slot(b).screenWnd).left, 450);

    // Each hook finds its own slot by its viewer's thread.
    lib.NextStep(b);
    EXPECT_TRUE(waitSlide(b, 2)) << second.text();
    EXPECT_EQ(lib.GetCurrentSlide(a), 0);
    EXPECT_EQ(first.count("wheel"), 0);
}

TEST_F(Slots, SixteenAreTheMostAndTheRefusalStillTakesModeAndPark) {
    std::vector<std::unique_ptr<rig::Viewer>> viewers;
    for (int i = 0; i < 16; ++i) {
        viewers.push_back(std::make_unique<rig::Viewer>());
        const int id = open(*viewers.back(), host.hwnd(), 0, 0, 100, 100, 0, 0);
        ASSERT_EQ(id, i) << viewers.back()->text();
    }
    rig::Viewer extra;
    std::vector<char> buf = extra.commandLine();
    const std::vector<char> untouched = buf;
    std::string printed;
    int id;
    {
        rig::StdoutCapture out;
        lib.SetDebug(1);
        id = lib.OpenPPT(extra.file().c_str(), buf.data(), host.hwnd(), 1, 2, 3, 4, 77, 1);
        lib.SetDebug(0);
        printed = hostOutput(out.text());
    }
    EXPECT_EQ(id, -1);
    EXPECT_EQ(printed, "SetDebug\nenabled\nOpenPPT start: " + hwndText(host.hwnd()) +
                           "; 1, 2, 3, 4\nOpenPPT: Too many PPTs opened\nSetDebug\n");
    EXPECT_EQ(buf, untouched);
    EXPECT_EQ(shared().viewerMode, 1);
    EXPECT_EQ(shared().parkX, 77);
    EXPECT_EQ(extra.text(), "") << "no viewer was started";

    // Closing one frees exactly that slot for the next show.
    close(5);
    rig::Viewer again;
    EXPECT_EQ(open(again, host.hwnd(), 0, 0, 100, 100), 5) << again.text();
}
