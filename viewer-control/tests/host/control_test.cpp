// Show control: the slide notification, stepping, going to a slide,
// blanking, parking and the key target window.
#include "fixture.h"

#include <functional>

namespace {

// The high word of a wheel wParam is the signed distance. 0xFF88 is -120, one notch towards the
// user, which moves the show forward; 0x0078 is +120, one notch away. The low word, the key state,
// is zero.
constexpr DWORD kWheelForward = 0xFF880000u;
constexpr DWORD kWheelBack = 0x00780000u;

// Builds the viewer's log line for a WM_MOUSEWHEEL (0x020a) message. The tests match it as text,
// so the decimal handle and the eight padded hex digits must agree with what the viewer writes.
std::string wheelLine(HWND target, DWORD wp) {
    char text[96];
    snprintf(text, sizeof text, "hwnd=%lu id=0x020a wp=0x%08lx lp=0x00000000", reinterpret_cast<unsigned long>(target),
             static_cast<unsigned long>(wp));
    return text;
}

}  // namespace

using Notification = ShowTest;
using Control = ShowTest;

// The expected slide is the parameter less 255: 300 gives 45, 256 gives 1, and 100 gives -155.
// Zero is special and depends on what came before: it turns a positive slide into 9999, the end of
// the show, but leaves 0 and -155 as they are.
TEST_F(Notification, CurrentSlideFollowsTheNotificationParameter) {
    struct Step {
        WPARAM wp;
        int slide;
    };
    // Each sequence starts on a fresh show.
    const std::vector<std::vector<Step>> sequences = {
        {{0, 0}, {300, 45}, {301, 46}, {0, 9999}, {0, 9999}},
        {{256, 1}, {100, -155}, {0, -155}},
    };
    for (const auto &steps : sequences) {
        rig::Viewer viewer;
        const int id = open(viewer, host.hwnd(), 0, 0, 200, 200);
        ASSERT_GE(id, 0) << viewer.text();
        EXPECT_EQ(lib.GetCurrentSlide(id), 0) << "before any notification";
        ASSERT_TRUE(viewer.waitFor("ready"));
        for (const Step &step : steps) {
            // The viewer sends the notification to its own show window.
            SendMessageA(slot(id).screenWnd, rig::kNotifyRaw, step.wp, 0);
            // No wait is needed: SendMessageA returns after the viewer's thread has handled the
            // message, so the slot already holds the new slide.
            EXPECT_EQ(lib.GetCurrentSlide(id), step.slide) << "after wParam " << step.wp;
        }
        // Closing here also drops the id from the clean-up set, so TearDown does not close it a
        // second time.
        close(id);
    }
}

// The parameter is the mode passed to OpenPPT: 0 sends input to the show window, 1 to the pane
// window.
class Stepping : public ShowTest, public testing::WithParamInterface<int> {};

TEST_P(Stepping, WheelNotchesStepAndTheEndStopsNextStep) {
    const int mode = GetParam();
    rig::Viewer viewer({"", 3});
    const int id = open(viewer, host.hwnd(), 0, 0, 300, 400, 0, mode);
    ASSERT_GE(id, 0) << viewer.text();
    ASSERT_TRUE(viewer.waitFor("ready"));
    // Wheel messages go to one window depending on the mode, and the log lines are matched against
    // that handle.
    HWND target = mode == 1 ? slot(id).paneWnd : slot(id).screenWnd;
    ASSERT_NE(target, nullptr);

    lib.NextStep(id);
    // The step takes effect in the viewer's process, so the slide is polled rather than read once.
    EXPECT_TRUE(waitSlide(id, 2)) << viewer.text();
    EXPECT_EQ(viewer.count(wheelLine(target, kWheelForward)), 1) << viewer.text();
    lib.NextStep(id);
    EXPECT_TRUE(waitSlide(id, 3));
    lib.NextStep(id);
    EXPECT_TRUE(waitSlide(id, 9999)) << "past the last slide";

    // At the end NextStep sends nothing; PrevStep still does.
    lib.NextStep(id);
    // A wheel message that should not have been sent can't be seen by waiting for it. The log is
    // brought up to date first, and then the count must still be the three earlier steps.
    ASSERT_TRUE(viewer.sync(target));
    EXPECT_EQ(viewer.count("id=0x020a"), 3) << viewer.text();
    lib.PrevStep(id);
    // Stepping back from 9999 lands on the last slide, 3, not on the one before it.
    EXPECT_TRUE(waitSlide(id, 3)) << viewer.text();
    EXPECT_EQ(viewer.count(wheelLine(target, kWheelBack)), 1) << viewer.text();
    lib.PrevStep(id);
    EXPECT_TRUE(waitSlide(id, 2));
    // Once the viewer reports a slide again, NextStep works again.
    lib.NextStep(id);
    EXPECT_TRUE(waitSlide(id, 3));
}

INSTANTIATE_TEST_SUITE_P(Notification, Stepping, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int> &i) { return i.param == 1 ? "Pane" : "Screen"; });

struct GotoCase {
    int slide;
    const char *keys;  // typed digits, '\n' for Enter
};

// The accepted range is 0 to 999999999, nine digits. The values just outside it, -1 and
// 1000000000, type nothing at all, and the 7 after them shows that a refusal does not block later
// calls.
TEST_F(Control, GotoSlideTypesTheDigitsThenEnter) {
    rig::Viewer viewer({"", 20});
    const int id = open(viewer, host.hwnd(), 0, 0, 300, 400);
    ASSERT_GE(id, 0) << viewer.text();
    ASSERT_TRUE(viewer.waitFor("ready"));
    for (const GotoCase &c : {GotoCase{12, "12\n"}, GotoCase{0, "0\n"}, GotoCase{999999999, "999999999\n"},
                              GotoCase{-1, ""}, GotoCase{1000000000, ""}, GotoCase{7, "7\n"}}) {
        // A new recorder per case keeps the keys of one call out of the next comparison.
        rig::KeyRecorder keys;
        lib.GotoSlide(id, c.slide);
        const std::vector<rig::KeyEvent> expected = rig::typed(c.keys);
        keys.waitForCount(expected.size());
        // The extra pumping lets surplus keys arrive. Without it the refused cases, which expect
        // no events, would pass before a wrongly typed key could be recorded.
        rig::pump(50);
        EXPECT_EQ(keys.events(), expected) << "GotoSlide " << c.slide;
    }
    // The keys reach the show: it jumped to 12, then to 7.
    EXPECT_TRUE(waitSlide(id, 7)) << viewer.text();
    // Slide 7 was requested last, so once it is reported the log already holds the results of the
    // earlier jumps.
    EXPECT_EQ(viewer.count("slide 12"), 1) << viewer.text();
    EXPECT_EQ(viewer.count("goto 0"), 1);
}

class Blanking : public ShowTest, public testing::WithParamInterface<int> {};

TEST_P(Blanking, BlankTypesBAtTheShowAndGivesTheForegroundBack) {
    const int mode = GetParam();
    rig::Viewer viewer;
    const int id = open(viewer, host.hwnd(), 0, 0, 300, 400, 0, mode);
    ASSERT_GE(id, 0) << viewer.text();
    ASSERT_TRUE(viewer.waitFor("ready"));
    SetForegroundWindow(host.hwnd());
    rig::pump(20);
    // Windows may refuse SetForegroundWindow, so the window that really is in front is recorded
    // and compared later, instead of assuming it is the host.
    HWND before = GetForegroundWindow();

    rig::KeyRecorder keys;
    lib.Blank(id);
    // One typed B is two events, key down and key up.
    keys.waitForCount(2);
    EXPECT_EQ(keys.events(), rig::typed("B"));
    // The focused show window (in pane mode too) gets the key.
    EXPECT_TRUE(viewer.waitFor("keydown 0x42 hwnd=" + hwndText(slot(id).screenWnd))) << viewer.text();
    EXPECT_TRUE(viewer.waitFor("blank"));
    EXPECT_EQ(GetForegroundWindow(), before);

    // Unblank sends the character A to the key target window, moving nothing.
    const RECT placed = rig::placement(slot(id).screenWnd);
    lib.Unblank(id);
    // The count is 2 because opening the show already sent one A to the same window. The target
    // follows the mode, unlike the typed B, which goes to the focused show window.
    EXPECT_EQ(viewer.count("unblank hwnd=" + hwndText(keyTarget(id))), 2) << viewer.text();
    const RECT still = rig::placement(slot(id).screenWnd);
    EXPECT_TRUE(EqualRect(&placed, &still));
}

INSTANTIATE_TEST_SUITE_P(Control, Blanking, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int> &i) { return i.param == 1 ? "Pane" : "Screen"; });

TEST_F(Control, StopParksTheShowAndResumeBringsItBack) {
    rig::Viewer viewer;
    // The order is top, left, bottom, right, so the show is 400 wide (430 - 30) and 300 high (340
    // - 40). The 2000 is the park position.
    const int id = open(viewer, host.hwnd(), 40, 30, 340, 430, 2000);
    ASSERT_GE(id, 0) << viewer.text();
    ASSERT_TRUE(viewer.waitFor("ready"));
    HWND screen = slot(id).screenWnd;

    lib.Stop(id);
    RECT r = rig::placement(screen);
    // Parking moves the show to x = 2000 and y = 0 but keeps its size and its parent window.
    // Resume can then put it back from the rectangle stored in the slot.
    EXPECT_EQ(r.left, 2000);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right - r.left, 400);
    EXPECT_EQ(r.bottom - r.top, 300);
    EXPECT_EQ(rig::container(screen), host.hwnd());

    lib.Resume(id);
    r = rig::placement(screen);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.right, 430);
    EXPECT_EQ(r.bottom, 340);
    // OpenPPT's A and Resume's A.
    EXPECT_EQ(viewer.count("unblank hwnd=" + hwndText(screen)), 2) << viewer.text();
}

// The mode and the park position are single fields of the shared data, not part of a slot. Opening
// a second show therefore changes how the first one is driven.
TEST_F(Control, TheLatestOpenDecidesModeAndParkForEverySlot) {
    rig::Viewer paneViewer, screenViewer;
    const int pane = open(paneViewer, host.hwnd(), 0, 0, 300, 400, 1000, 1);
    ASSERT_GE(pane, 0) << paneViewer.text();
    ASSERT_TRUE(paneViewer.waitFor("ready"));
    HWND paneScreen = slot(pane).screenWnd;
    HWND paneWindow = slot(pane).paneWnd;
    // The first A must reach the pane window before the second open switches the mode, or it could
    // not be told apart from the later one.
    EXPECT_TRUE(paneViewer.waitFor("unblank hwnd=" + hwndText(paneWindow)));

    const int other = open(screenViewer, host.hwnd(), 0, 450, 300, 850, 3000, 0);
    ASSERT_GE(other, 0) << screenViewer.text();

    // Screen mode now: the pane show's wheel and characters go to its show window.
    lib.Unblank(pane);
    EXPECT_TRUE(paneViewer.waitFor("unblank hwnd=" + hwndText(paneScreen))) << paneViewer.text();
    lib.NextStep(pane);
    EXPECT_TRUE(paneViewer.waitFor(wheelLine(paneScreen, kWheelForward))) << paneViewer.text();
    // And it parks at the latest park position.
    lib.Stop(pane);
    // The first show was opened with 1000, yet it parks at the 3000 given by the second open.
    EXPECT_EQ(rig::placement(paneScreen).left, 3000);
}

TEST_F(Control, EachFunctionPrintsItsDebugLines) {
    rig::Viewer viewer;
    const int id = open(viewer, host.hwnd(), 0, 0, 200, 300);
    ASSERT_GE(id, 0) << viewer.text();
    ASSERT_TRUE(viewer.waitFor("ready"));
    const std::string n = std::to_string(id);
    struct Case {
        std::function<void()> call;
        std::string lines;
    };
    // Resume prints two lines because it calls Unblank. GotoSlide prints its line even for -1,
    // which it then refuses to type.
    const std::vector<Case> cases = {
        {[&] { lib.Resume(id); }, "Resume: " + n + "\nUnblank:" + n + "\n"},
        {[&] { lib.Stop(id); }, "Stop:" + n + "\n"},
        {[&] { lib.GetCurrentSlide(id); }, "GetCurrentSlide:" + n + "\n"},
        {[&] { lib.NextStep(id); }, "NextStep:" + n + "\n"},
        {[&] { lib.PrevStep(id); }, "PrevStep:" + n + "\n"},
        {[&] { lib.Blank(id); }, "Blank:" + n + "\n"},
        {[&] { lib.Unblank(id); }, "Unblank:" + n + "\n"},
        {[&] { lib.GotoSlide(id, -1); }, "GotoSlide " + n + " -1:\n"},
        {[&] { lib.GotoSlide(id, 3); }, "GotoSlide " + n + " 3:\n"},
    };
    // SetDebug prints lines of its own, so it is called before capturing starts. TearDown switches
    // the output off again.
    lib.SetDebug(1);
    for (const Case &c : cases) {
        std::string printed;
        {
            rig::StdoutCapture out;
            c.call();
            // The text is read while the capture is still alive, and lines added by the viewer
            // process are filtered out before comparing.
            printed = hostOutput(out.text());
        }
        EXPECT_EQ(printed, c.lines);
    }
}
