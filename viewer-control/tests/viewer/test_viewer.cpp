// A stand-in for the external slide-show viewer, for the tests. It takes the
// switches and the quoted file name that the library appends, creates the
// windows the library waits for on its primary thread, reacts to wheel
// notches, B, A, digits and Enter as a viewer does, sends the slide
// notification to its own show window, and logs every message and key it
// receives (with the window's parent and rectangle) for the tests to read.
//
// Own switches (before the library's text):
//   --log PATH        where the log goes (required)
//   --no-window       never create the awaited windows; keep running
//   --exit-early      end at once, without windows
//   --pane-first      in pane mode, create the pane window before the show window
//   --decoys          first create look-alike windows the library must ignore
//   --pad TEXT        ignored (lets tests reach a given command-line length)
// The presentation file, when readable, holds the slide count (default 5).

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr UINT kSlideNotification = WM_USER + 22;
// Test controls, sent by the test host.
constexpr UINT kNotifyRaw = WM_APP + 1;  // send the slide notification with wParam
constexpr UINT kMarker = WM_APP + 2;     // logged only: orders posted messages

HANDLE logFile = INVALID_HANDLE_VALUE;
HWND screenWnd = nullptr;
HWND paneWnd = nullptr;
int slideCount = 5;
int slide = 1;
bool ended = false;
std::string typedDigits;

void logLine(const char *format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line - 2, format, args);
    va_end(args);
    if (n < 0) return;
    if (n > static_cast<int>(sizeof line) - 2) n = sizeof line - 2;
    line[n++] = '\n';
    DWORD written = 0;
    WriteFile(logFile, line, n, &written, nullptr);
}

std::string className(HWND hwnd) {
    char name[64] = "";
    GetClassNameA(hwnd, name, sizeof name);
    return name;
}

// Rectangle as window moves take it: in the parent's client coordinates for
// a window inside another window, else in screen coordinates.
RECT placement(HWND hwnd, HWND *parentOut) {
    RECT r = {};
    GetWindowRect(hwnd, &r);
    HWND parent = GetAncestor(hwnd, GA_PARENT);
    if (parent == GetDesktopWindow()) parent = nullptr;
    if (parent) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT *>(&r), 2);
    *parentOut = parent;
    return r;
}

void notify(WPARAM value) {
    logLine("notify %lu", static_cast<unsigned long>(value));
    SendMessageA(screenWnd, kSlideNotification, value, 0);
}

void showSlide(int n) {
    slide = n;
    ended = false;
    logLine("slide %d", n);
    notify(255 + n);
}

void next() {
    if (ended) return;
    if (slide < slideCount) {
        showSlide(slide + 1);
    } else {
        ended = true;
        logLine("end");
        notify(0);
    }
}

void previous() {
    if (ended)
        showSlide(slideCount);
    else if (slide > 1)
        showSlide(slide - 1);
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    HWND parent = nullptr;
    RECT r = placement(hwnd, &parent);
    logLine("msg %s hwnd=%lu id=0x%04x wp=0x%08lx lp=0x%08lx parent=%lu rect=%ld,%ld,%ld,%ld",
            className(hwnd).c_str(), reinterpret_cast<unsigned long>(hwnd), msg, static_cast<unsigned long>(wp),
            static_cast<unsigned long>(lp), reinterpret_cast<unsigned long>(parent), r.left, r.top, r.right,
            r.bottom);
    switch (msg) {
    case WM_MOUSEWHEEL: {
        const short delta = GET_WHEEL_DELTA_WPARAM(wp);
        logLine("wheel %d hwnd=%lu", delta, reinterpret_cast<unsigned long>(hwnd));
        if (delta < 0) next();
        if (delta > 0) previous();
        return 0;
    }
    case WM_KEYDOWN:
        logLine("keydown 0x%02lx hwnd=%lu", static_cast<unsigned long>(wp), reinterpret_cast<unsigned long>(hwnd));
        if (wp == 'B') logLine("blank");
        if (wp >= '0' && wp <= '9') typedDigits += static_cast<char>(wp);
        if (wp == VK_RETURN) {
            const int target = typedDigits.empty() ? -1 : atoi(typedDigits.c_str());
            logLine("goto %s", typedDigits.c_str());
            typedDigits.clear();
            if (target >= 1 && target <= slideCount) showSlide(target);
        }
        return 0;
    case WM_KEYUP:
        logLine("keyup 0x%02lx hwnd=%lu", static_cast<unsigned long>(wp), reinterpret_cast<unsigned long>(hwnd));
        return 0;
    case WM_CHAR:
        logLine("char 0x%02lx hwnd=%lu", static_cast<unsigned long>(wp), reinterpret_cast<unsigned long>(hwnd));
        if (wp == 'A') logLine("unblank hwnd=%lu", reinterpret_cast<unsigned long>(hwnd));
        return 0;
    case kNotifyRaw:
        notify(wp);
        return 0;
    case kMarker:
        logLine("marker %lu", static_cast<unsigned long>(wp));
        return 0;
    case WM_CLOSE:
        logLine("close hwnd=%lu", reinterpret_cast<unsigned long>(hwnd));
        DestroyWindow(screenWnd);
        return 0;
    case WM_DESTROY:
        if (hwnd == screenWnd) PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

void registerClass(const char *name) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = name;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassA(&wc);
}

void logWindow(const char *what, HWND hwnd) {
    HWND parent = nullptr;
    RECT r = placement(hwnd, &parent);
    logLine("%s %s hwnd=%lu thread=%lu parent=%lu rect=%ld,%ld,%ld,%ld", what, className(hwnd).c_str(),
            reinterpret_cast<unsigned long>(hwnd), GetWindowThreadProcessId(hwnd, nullptr),
            reinterpret_cast<unsigned long>(parent), r.left, r.top, r.right, r.bottom);
}

DWORD WINAPI otherThreadWindow(LPVOID) {
    // A show-class window on a thread that is not the viewer's primary one.
    HWND w = CreateWindowExA(0, "screenClass", "other thread", WS_POPUP, 5, 5, 50, 40, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    logWindow("decoy", w);
    return 0;
}

std::vector<std::string> splitCommandLine(const char *text) {
    std::vector<std::string> out;
    const char *p = text;
    while (*p) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        std::string token;
        bool quoted = false;
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '"')
                quoted = !quoted;
            else
                token += *p;
            ++p;
        }
        out.push_back(token);
    }
    return out;
}

int readSlideCount(const std::string &path) {
    FILE *f = fopen(path.c_str(), "r");
    if (!f) return 5;
    int n = 0;
    if (fscanf(f, "%d", &n) != 1 || n < 1) n = 5;
    fclose(f);
    return n;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    const char *raw = GetCommandLineA();
    std::vector<std::string> args = splitCommandLine(raw);
    std::string logPath, file;
    bool noWindow = false, exitEarly = false, paneFirst = false, decoys = false;
    bool paneMode = false, screenMode = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--log" && i + 1 < args.size()) logPath = args[++i];
        else if (a == "--pad" && i + 1 < args.size()) ++i;
        else if (a == "--no-window") noWindow = true;
        else if (a == "--exit-early") exitEarly = true;
        else if (a == "--pane-first") paneFirst = true;
        else if (a == "--decoys") decoys = true;
        else if (a == "/s") screenMode = true;
        else if (a == "/F" || a == "/S" || a == "/N") paneMode = true;
        else file = a;
    }
    if (logPath.empty()) return 2;
    logFile = CreateFileA(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (logFile == INVALID_HANDLE_VALUE) return 2;
    slideCount = readSlideCount(file);
    logLine("start pid=%lu thread=%lu mode=%s slides=%d file=%s", GetCurrentProcessId(), GetCurrentThreadId(),
            paneMode ? "pane" : (screenMode ? "screen" : "none"), slideCount, file.c_str());
    logLine("cmdline %s", raw);
    if (exitEarly) {
        logLine("exit early");
        return 3;
    }

    registerClass("screenClass");
    registerClass("paneClassDC");
    registerClass("otherClass");
    registerClass("screenClassExtra");

    if (decoys) {
        HWND longer = CreateWindowExA(0, "screenClassExtra", "longer name", WS_POPUP, 5, 5, 60, 30, nullptr,
                                      nullptr, instance, nullptr);
        logWindow("decoy", longer);
        HANDLE t = CreateThread(nullptr, 0, otherThreadWindow, nullptr, 0, nullptr);
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
    }

    if (noWindow) {
        HWND other = CreateWindowExA(0, "otherClass", "not a show", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                     instance, nullptr);
        logWindow("window", other);
    } else {
        const DWORD style = WS_POPUP | WS_VISIBLE;
        if (paneMode && paneFirst) {
            paneWnd = CreateWindowExA(0, "paneClassDC", "pane", WS_POPUP | WS_VISIBLE, 700, 10, 200, 150, nullptr,
                                      nullptr, instance, nullptr);
            logWindow("window", paneWnd);
        }
        screenWnd = CreateWindowExA(0, "screenClass", "show", style, 0, 0, 640, 480, nullptr, nullptr, instance,
                                    nullptr);
        logWindow("window", screenWnd);
        if (paneMode && !paneFirst) {
            paneWnd = CreateWindowExA(0, "paneClassDC", "pane", WS_CHILD | WS_VISIBLE, 10, 10, 200, 150, screenWnd,
                                      nullptr, instance, nullptr);
            logWindow("window", paneWnd);
        }
        logLine("ready");
    }

    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    logLine("exit");
    CloseHandle(logFile);
    return 0;
}
