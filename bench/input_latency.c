/* input_latency: how soon the window answers a click while it works. Finds
 * the window by a part of its title, then, every PERIOD_MS, clicks the log
 * button (through XTest, as a real mouse would) and waits for the window to
 * change its width, as it does when the log opens or closes. Prints each
 * answer time and, at the end, the count, median and largest.
 *
 *   input_latency TITLE_PART SECONDS [PERIOD_MS] [X Y]
 *
 * X, Y: the button's centre in the window (default 367, 162, the log
 * button of a window at 96 dpi). Under Xvfb there is no window manager:
 * the window sits at 0, 0 of the screen. Exit status 0 when at least one
 * click was answered, 1 otherwise.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static Window find_window(Display *dpy, Window w, const char *part) {
    char *name = NULL;
    if (XFetchName(dpy, w, &name) && name != NULL) {
        const int match = strstr(name, part) != NULL;
        XFree(name);
        if (match) return w;
    }
    Window root, parent, *children = NULL;
    unsigned int n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && found == 0; ++i) found = find_window(dpy, children[i], part);
    if (children != NULL) XFree(children);
    return found;
}

/* Waits up to `limit` seconds for a ConfigureNotify that changes the width. */
static int wait_for_width_change(Display *dpy, Window w, int *width, double limit) {
    const double end = now() + limit;
    for (;;) {
        while (XPending(dpy) > 0) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == ConfigureNotify && e.xconfigure.window == w &&
                e.xconfigure.width != *width) {
                *width = e.xconfigure.width;
                return 1;
            }
        }
        const double left = end - now();
        if (left <= 0) return 0;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(dpy), &fds);
        struct timeval tv = {(time_t)left, (suseconds_t)((left - (time_t)left) * 1e6)};
        select(ConnectionNumber(dpy) + 1, &fds, NULL, NULL, &tv);
    }
}

static int compare(const void *a, const void *b) {
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fputs("usage: input_latency TITLE_PART SECONDS [PERIOD_MS] [X Y]\n", stderr);
        return 1;
    }
    const double seconds = atof(argv[2]);
    const double period = (argc > 3 ? atof(argv[3]) : 500.0) / 1000.0;
    const int x = argc > 5 ? atoi(argv[4]) : 367, y = argc > 5 ? atoi(argv[5]) : 162;
    Display *dpy = XOpenDisplay(NULL);
    if (dpy == NULL) {
        fputs("input_latency: cannot open the display\n", stderr);
        return 1;
    }
    int ev, er, major, minor;
    if (!XTestQueryExtension(dpy, &ev, &er, &major, &minor)) {
        fputs("input_latency: the display has no XTest\n", stderr);
        return 1;
    }
    const double until = now() + seconds;
    Window w = 0;
    while (w == 0 && now() < until) {
        w = find_window(dpy, DefaultRootWindow(dpy), argv[1]);
        if (w == 0) {
            struct timespec pause = {0, 50 * 1000 * 1000};
            nanosleep(&pause, NULL);
        }
    }
    if (w == 0) {
        fputs("input_latency: no such window\n", stderr);
        return 1;
    }
    XSelectInput(dpy, w, StructureNotifyMask);
    XWindowAttributes attributes;
    XGetWindowAttributes(dpy, w, &attributes);
    int width = attributes.width;

    enum { kMax = 100000 };
    static double answers[kMax];
    int count = 0, missed = 0;
    while (now() < until && count < kMax) {
        struct timespec pause = {(time_t)period, (long)((period - (time_t)period) * 1e9)};
        nanosleep(&pause, NULL);
        int wx = 0, wy = 0;
        Window child;
        XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), x, y, &wx, &wy, &child);
        XTestFakeMotionEvent(dpy, -1, wx, wy, CurrentTime);
        const double sent = now();
        XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
        XFlush(dpy);
        if (wait_for_width_change(dpy, w, &width, 5.0)) {
            answers[count] = (now() - sent) * 1000.0;
            printf("answer %.1f ms (width %d)\n", answers[count], width);
            ++count;
        } else {
            ++missed;
            printf("no answer within 5 s\n");
        }
        fflush(stdout);
    }
    if (count == 0) return 1;
    qsort(answers, (size_t)count, sizeof answers[0], compare);
    printf("clicks %d answered, %d not; median %.1f ms, largest %.1f ms\n", count, missed,
           answers[count / 2], answers[count - 1]);
    return 0;
}
