// A user's mouse and keyboard on the X display, for the tests that drive the program's windows under Xvfb:
// clicks at a point of a window and key presses, through the XTEST extension. Without a window manager the
// keyboard follows the pointer (the server's focus is the pointer's root), so keys go to the window that was
// clicked last. Setting the input focus by hand would confuse the toolkit's own focus tracking.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <initializer_list>

namespace travik::app::testing {

class XInput {
  public:
    XInput() : display_(XOpenDisplay(nullptr)) {}
    ~XInput() {
        if (display_)
            XCloseDisplay(display_);
    }
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    bool open() const {
        int event = 0;
        int error = 0;
        int major = 0;
        int minor = 0;
        return display_ != nullptr && XTestQueryExtension(display_, &event, &error, &major, &minor);
    }

    // A left click at (x, y) of the window's own coordinates; the pointer stays there, so the window then has
    // the keyboard.
    void click(unsigned long window, int x, int y) {
        move(window, x, y);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XFlush(display_);
    }

    // Turns the mouse wheel `notches` steps down (up when negative) with the pointer at (x, y) of the window.
    void scroll(unsigned long window, int x, int y, int notches) {
        move(window, x, y);
        const unsigned int button = notches < 0 ? 4 : 5;
        for (int i = 0; i < (notches < 0 ? -notches : notches); ++i) {
            XTestFakeButtonEvent(display_, button, True, CurrentTime);
            XTestFakeButtonEvent(display_, button, False, CurrentTime);
        }
        XFlush(display_);
    }

    // Moves the pointer to (x, y) of the window.
    void hover(unsigned long window, int x, int y) {
        move(window, x, y);
        XFlush(display_);
    }

    // Presses and releases `key` while the modifier keys are held.
    void press(KeySym key, std::initializer_list<KeySym> modifiers = {}) {
        for (KeySym modifier : modifiers)
            XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, modifier), True, CurrentTime);
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), True, CurrentTime);
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), False, CurrentTime);
        for (KeySym modifier : modifiers)
            XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, modifier), False, CurrentTime);
        XFlush(display_);
    }

  private:
    void move(unsigned long window, int x, int y) {
        ::Window child = 0;
        int root_x = 0;
        int root_y = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &root_x, &root_y, &child);
        XTestFakeMotionEvent(display_, DefaultScreen(display_), root_x, root_y, CurrentTime);
    }

    Display* display_;
};

}  // namespace travik::app::testing
