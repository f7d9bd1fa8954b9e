/* busy_cursor_wait: waits on an X display until a program's busy cursor has
 * come and gone, and prints when. The window shows the busy cursor for the
 * whole of a job and the normal one again together with "Fertig.", so the
 * end of a job can be seen from outside without any hook in the program.
 *
 *   busy_cursor_wait TIMEOUT_S [X Y]
 *
 * Start it before the program. It first moves the pointer to X, Y (default
 * 40, 40), where the program's window will appear: under Xvfb there is no
 * window manager, and a new window sits at 0, 0. It
 * follows the cursor shown at the pointer (XFixes cursor notifications): the
 * first change is the window's own cursor, the next different one the busy
 * cursor, and the first return to the window's own cursor after it is the
 * end of the job. Prints "busy SECONDS" and "done SECONDS" (Unix time, as
 * bash's $EPOCHREALTIME) on standard output as they happen; "ready" once
 * it listens. Exit status 0 when the job ended, 1 on timeout or error.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <time.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* The shown cursor's picture, as one number. */
static uint64_t cursor_hash(Display *dpy) {
    XFixesCursorImage *image = XFixesGetCursorImage(dpy);
    if (image == NULL) return 0;
    uint64_t h = 1469598103934665603ull;
    const size_t n = (size_t)image->width * image->height;
    h = (h ^ image->width) * 1099511628211ull;
    h = (h ^ image->height) * 1099511628211ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ (uint64_t)image->pixels[i]) * 1099511628211ull;
    XFree(image);
    return h;
}

int main(int argc, char **argv) {
    const double timeout = argc > 1 ? atof(argv[1]) : 600.0;
    Display *dpy = XOpenDisplay(NULL);
    if (dpy == NULL) {
        fputs("busy_cursor_wait: cannot open the display\n", stderr);
        return 1;
    }
    int event_base = 0, error_base = 0;
    if (!XFixesQueryExtension(dpy, &event_base, &error_base)) {
        fputs("busy_cursor_wait: the display has no XFixes\n", stderr);
        return 1;
    }
    const int x = argc > 3 ? atoi(argv[2]) : 40, y = argc > 3 ? atoi(argv[3]) : 40;
    XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, x, y);
    XFixesSelectCursorInput(dpy, DefaultRootWindow(dpy), XFixesDisplayCursorNotifyMask);
    XSync(dpy, False);
    const uint64_t before = cursor_hash(dpy);
    printf("ready\n");
    fflush(stdout);

    const double end = now() + timeout;
    uint64_t own = 0, busy = 0;
    const int fd = ConnectionNumber(dpy);
    while (now() < end) {
        while (XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type != event_base + XFixesCursorNotify) continue;
            const uint64_t shown = cursor_hash(dpy);
            if (own == 0) {
                if (shown != before) own = shown;
            } else if (busy == 0) {
                if (shown != own) {
                    busy = shown;
                    printf("busy %.6f\n", now());
                    fflush(stdout);
                }
            } else if (shown == own) {
                printf("done %.6f\n", now());
                fflush(stdout);
                XCloseDisplay(dpy);
                return 0;
            }
        }
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        struct timeval tv = {0, 100000};
        select(fd + 1, &fds, NULL, NULL, &tv);
    }
    fputs("busy_cursor_wait: timed out\n", stderr);
    XCloseDisplay(dpy);
    return 1;
}
