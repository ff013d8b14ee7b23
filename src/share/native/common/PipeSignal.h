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

/* Runs write(context) with SIGPIPE held back from the calling thread: a write
 * to a pipe without a reader fails with EPIPE instead. When it returns, the
 * thread's signal mask, the signal's disposition and errno are as they were,
 * and no SIGPIPE that write raised is left pending; one that was pending
 * before stays. */
void withoutPipeSignal(void (*write)(void* context), void* context);

#ifdef __cplusplus
}

/* withoutPipeSignal for a callable object of C++. */
template <class Write>
void withoutPipeSignal(Write& write) {
    withoutPipeSignal([](void* context) { (*static_cast<Write*>(context))(); }, &write);
}
#endif

#endif
