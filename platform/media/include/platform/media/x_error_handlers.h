// Xlib keeps one error handler for the whole process, yet some of the libraries we load change
// it from threads of their own: the video sink swaps in a handler of its own, and back, on its
// streaming thread each time it makes images on its own connection to the server. The toolkit's
// error traps on the main thread count on their handler staying in place; a swap that falls inside
// a trap sends the trapped error elsewhere (a trapped failure becomes a fatal one, or goes
// unseen) and makes the toolkit warn on standard error.
//
// With this in the program, a handler set from a thread other than the main one holds for that
// thread only: errors Xlib reports on that thread go to it, and everything else goes on to the
// handler the main thread set. The main thread sets the process's handler as before.
#pragma once

namespace media {

// Called first thing in main(), on the main thread. The program must link platform_x_errors,
// which puts our XSetErrorHandler in front of Xlib's.
void KeepXErrorHandlersToTheirThreads();

} // namespace media
