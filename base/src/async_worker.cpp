/*
 * Per-thread flag marking the calling thread as an async worker; nothing here ever clears it.
 */
#include "travik/base/async_worker.h"

namespace travik {
namespace {
thread_local bool is_async_worker = false;
}  // namespace

void mark_current_thread_as_async_worker() noexcept {
    is_async_worker = true;
}
bool current_thread_is_async_worker() noexcept {
    return is_async_worker;
}

}  // namespace travik
