// What a user does to windows on an X display, for tests that run the shipped
// programs under Xvfb: close a window as its title bar's close button would,
// and take a screenshot.

#include <QImage>
#include <QString>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char kUsageText[] = "usage: xwin close WINDOW      ask the window to close (WM_DELETE_WINDOW)\n"
                          "       xwin grab FILE.png     save the whole screen\n"
                          "WINDOW is a window id as xdotool prints it; the display is $DISPLAY.\n";

struct DisplayCloser
{
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct ImageDestroyer
{
    void operator()(XImage* image) const { XDestroyImage(image); }
};
using ImagePtr = std::unique_ptr<XImage, ImageDestroyer>;

bool parseWindow(const char* text, Window* window)
{
    bool ok = false;
    *window = Window(QString::fromLatin1(text).toULong(&ok, 0));
    return ok && *window != 0;
}

// The message a window manager sends when the user closes a window.
int closeWindow(Display* display, Window window)
{
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    if (!XSendEvent(display, window, False, NoEventMask, &event))
        return kFailed;
    XSync(display, False);
    return kOk;
}

int channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return int(((pixel >> shift) & mask) * 255 / mask);
}

int grabScreen(Display* display, const char* file)
{
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, root, &attributes))
        return kFailed;
    const ImagePtr shot(
        XGetImage(display, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap));
    if (!shot)
        return kFailed;
    QImage image(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(shot.get(), x, y);
            image.setPixel(x, y,
                           qRgb(channel(pixel, shot->red_mask), channel(pixel, shot->green_mask),
                                channel(pixel, shot->blue_mask)));
        }
    }
    return image.save(QString::fromLocal8Bit(file), "PNG") ? kOk : kFailed;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fputs(kUsageText, stderr);
        return kUsage;
    }
    const DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) {
        std::fputs("xwin: cannot open the display\n", stderr);
        return kFailed;
    }
    if (std::strcmp(argv[1], "grab") == 0)
        return grabScreen(display.get(), argv[2]);
    Window window = 0;
    if (std::strcmp(argv[1], "close") == 0 && parseWindow(argv[2], &window))
        return closeWindow(display.get(), window);
    std::fputs(kUsageText, stderr);
    return kUsage;
}
