#ifndef APPLAUNCHER_PIPESIGNAL_H
#define APPLAUNCHER_PIPESIGNAL_H

/* The launcher's own writes to standard error (the failure line, the
 * diagnostics, the start library's debug print) go wherever it was started
 * with: a pipe whose reader has gone, a log collector that died or
 * "app 2>&1 | head -1", must not end the process by SIGPIPE before it exits
 * with its status and its system-log record. */

#ifdef __cplusplus
extern "C" {
#endif

/* Runs write(context), which writes to the descriptor fd, with SIGPIPE held
 * back: a write to a pipe without a reader fails with EPIPE instead. The
 * calling thread blocks the signal, and where a descriptor has a switch of its
 * own that keeps the signal from being raised at all (macOS, whose signal any
 * thread of the process may take), fd's switch is on. When it returns, the
 * thread's signal mask, the signal's disposition, fd's switch and errno are as
 * they were, and no SIGPIPE that write raised is left pending; one that was
 * pending before stays. fd -1 names no descriptor: the thread's part alone. */
void withoutPipeSignal(int fd, void (*write)(void* context), void* context);

#ifdef __cplusplus
}

/* withoutPipeSignal for a callable object of C++. */
template <class Write>
void withoutPipeSignal(int fd, Write& write) {
    withoutPipeSignal(
        fd, [](void* context) { (*static_cast<Write*>(context))(); }, &write);
}
#endif

#endif
