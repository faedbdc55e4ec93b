// The windows of the X display as a user would see them, for the tests that run the program under Xvfb:
// the mapped top-level windows with their titles and sizes, and the close request a window manager sends
// when the user clicks a window's close button (WM_DELETE_WINDOW). There is no window manager under
// Xvfb, so the program's top-level windows are children of the root window.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace travik::app::testing {

struct XWindowInfo {
    unsigned long id = 0;
    std::string title;
    int width = 0;
    int height = 0;
};

class XDisplay {
  public:
    XDisplay() : display_(XOpenDisplay(nullptr)) {
        // Windows come and go while the test looks at them; a request about one that just went away is no
        // failure of the test (Xlib's default handler would end the process).
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XDisplay() {
        if (display_)
            XCloseDisplay(display_);
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool open() const { return display_ != nullptr; }

    // The viewable top-level windows that carry a title.
    std::vector<XWindowInfo> windows() {
        std::vector<XWindowInfo> out;
        if (!display_)
            return out;
        ::Window root_return = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        XSync(display_, False);
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count))
            return out;
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display_, children[i], &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            auto title = title_of(children[i]);
            if (!title)
                continue;
            out.push_back({children[i], *title, attributes.width, attributes.height});
        }
        if (children)
            XFree(children);
        return out;
    }

    std::vector<XWindowInfo> titled(const std::string& title) {
        std::vector<XWindowInfo> out;
        for (auto& window : windows()) {
            if (window.title == title)
                out.push_back(window);
        }
        return out;
    }

    // What a window manager sends when the user clicks the close button.
    void request_close(unsigned long id) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = id;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, id, False, NoEventMask, &event);
        XFlush(display_);
    }

    // Whether the window's program answers a window manager's ping (_NET_WM_PING) within `bound`: the
    // toolkit answers it from the program's main loop, so a program whose main thread is stuck does not.
    // This is how desktops tell that a window stopped responding.
    bool answers_ping(unsigned long id, std::chrono::milliseconds bound) {
        const ::Window root = DefaultRootWindow(display_);
        const Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
        const Atom ping = XInternAtom(display_, "_NET_WM_PING", False);
        // The answer is sent to the root window, to whoever listens to its children's structure.
        XSelectInput(display_, root, SubstructureNotifyMask);
        const long stamp = ++pings_;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = id;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(ping);
        event.xclient.data.l[1] = stamp;
        event.xclient.data.l[2] = static_cast<long>(id);
        XSendEvent(display_, id, False, NoEventMask, &event);
        XFlush(display_);
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(display_) > 0) {
                XEvent answer;
                XNextEvent(display_, &answer);
                if (answer.type == ClientMessage && answer.xclient.message_type == protocols &&
                    static_cast<Atom>(answer.xclient.data.l[0]) == ping && answer.xclient.data.l[1] == stamp)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

  private:
    std::optional<std::string> title_of(::Window window) {
        const Atom net_wm_name = XInternAtom(display_, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, net_wm_name, 0, 1024, False, utf8, &type, &format, &items,
                               &after, &data) == Success &&
            data != nullptr) {
            std::string title(reinterpret_cast<char*>(data), items);
            XFree(data);
            return title;
        }
        char* name = nullptr;
        if (XFetchName(display_, window, &name) && name != nullptr) {
            std::string title(name);
            XFree(name);
            return title;
        }
        return std::nullopt;
    }

    Display* display_;
    long pings_ = 0;
};

}  // namespace travik::app::testing
