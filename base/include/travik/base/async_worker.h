// A mark for threads that run async tasks: the RPC runtime's workers and the window host's command
// runtime set it on each of their threads at start. Blocking calls that wait for async work (the
// gateway's blocking call to the core) check it and refuse to run there, since blocking such a thread can
// starve the very tasks they wait for.
//
// Thread safety: the mark is per thread; each function acts on the calling thread only.
#pragma once

namespace travik {

void mark_current_thread_as_async_worker() noexcept;
bool current_thread_is_async_worker() noexcept;

}  // namespace travik
