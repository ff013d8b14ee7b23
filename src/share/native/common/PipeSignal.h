#ifndef APPLAUNCHER_PIPESIGNAL_H
#define APPLAUNCHER_PIPESIGNAL_H

/* The launcher's own writes to standard error (the failure line, the
 * diagnostics, the start library's debug print) go wherever it was started
 * with: a pipe whose reader has gone, a log collector that died or
 * "app 2>&1 | head -1", must not end the process by SIGPIPE before it exits
 * with its status and its system-log record. */

#ifdef __cplusplus
#include <string_view>

extern "C" {
#endif

/* Runs write(context), which writes to the descriptor fd, with SIGPIPE held
 * back: a write to a pipe without a reader fails with EPIPE instead. The
 * calling thread blocks the signal. macOS sends a write's signal to the
 * process, where any thread may take it, so fd's own no-SIGPIPE switch is on
 * for the write, where the kernel (kern.osrelease, read for each call that
 * names a descriptor) turns it off again soundly. On an older kernel, or one
 * whose release cannot be read, the switch is left alone, and a SIGPIPE at its
 * default disposition with none pending is ignored for the write instead.
 * When it returns, the thread's signal mask, the signal's disposition (unless
 * another thread set it meanwhile), fd's switch and errno are as they were,
 * and no SIGPIPE that write raised is left pending; one that was pending
 * before stays. fd -1 names no descriptor: the thread's part alone. */
void withoutPipeSignal(int fd, void (*write)(void* context), void* context);

#ifdef __cplusplus
}

/* withoutPipeSignal for a callable object of C++. */
template <class Write>
void withoutPipeSignal(int fd, Write& write) {
    withoutPipeSignal(
        fd, [](void* context) { (*static_cast<Write*>(context))(); }, &write);
}

/* Whether a kernel of release osRelease (kern.osrelease, "18.7.0") turns a
 * descriptor's no-SIGPIPE switch off again without harm: from 18.7 (macOS
 * 10.14.6) on. Older kernels ran "flags &= switch" for a descriptor that is no
 * socket, which leaves the switch on and clears every other flag of the open
 * file description, which the processes that share it share. Text that is not
 * three decimal numbers joined by dots counts as an older kernel: that way
 * nothing is damaged on any kernel. */
bool isNoSigPipeSwitchSound(std::string_view osRelease);
#endif

#endif
