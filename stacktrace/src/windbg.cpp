// The debug-engine backend: frames from the unwinder, names, files and lines from the symbol
// engine, one short-lived connection per exported call.
#include <new>
#include <stdexcept>

#include "detail/connection.hpp"
#include "detail/os.hpp"
#include "detail/trace_text.hpp"
#include "zorvic/stacktrace/frame.hpp"

namespace zorvic {
namespace stacktrace {
namespace {

// The walk starts inside the library; frames are counted from the one whose return address is
// the exported entry's own, so inlining of the library's helpers can never shift the count.
// Exactly one of `out` and `out_frames` is set.
struct collect_state {
  const void* callers_return;  // the return address into the entry's caller: frame 0
  detail::native_frame_ptr_t* out;
  frame* out_frames;
  std::size_t max;
  std::size_t skip;
  std::size_t stored;
  bool reached_caller;
};

// A signal handler returns into the kernel's signal trampoline, and the frame beyond it is the
// one the signal interrupted: the frame stored last, when the walk reports an interrupted one
// next, is the trampoline's.
void mark_trampoline(collect_state* st) noexcept {
  frame& last = st->out_frames[st->stored - 1];
  if (last.kind() == frame::address_kind::return_address) {
    last = frame(last.address(), frame::address_kind::signal_trampoline);
  }
}

bool collect_step(void* arg, const void* address, bool interrupted) noexcept {
  collect_state* st = static_cast<collect_state*>(arg);
  if (!st->reached_caller) {
    if (address != st->callers_return) return true;
    st->reached_caller = true;
  }
  if (st->skip != 0) {
    --st->skip;
    return true;
  }
  if (st->out != nullptr) {
    st->out[st->stored++] = address;
    return st->stored < st->max;
  }
  if (interrupted && st->stored != 0) mark_trampoline(st);
  // With every frame stored the walk has gone one further, only to see this.
  if (st->stored == st->max) return false;
  st->out_frames[st->stored++] =
      frame(address, interrupted ? frame::address_kind::interrupted : frame::address_kind::return_address);
  return true;
}

}  // namespace

namespace detail {

ZORVIC_NOINLINE std::size_t this_thread_frames::collect(native_frame_ptr_t* out_frames,
                                                        std::size_t max_frames_count,
                                                        std::size_t skip) noexcept {
  if (out_frames == nullptr || max_frames_count == 0) return 0;
  collect_state st{__builtin_return_address(0), out_frames, nullptr, max_frames_count, skip, 0, false};
  os::current.walk_stack(&collect_step, &st);
  return st.stored;
}

ZORVIC_NOINLINE std::size_t this_thread_frames::collect_frames(frame* out_frames,
                                                               std::size_t max_frames_count,
                                                               std::size_t skip) noexcept {
  if (out_frames == nullptr || max_frames_count == 0) return 0;
  collect_state st{__builtin_return_address(0), nullptr, out_frames, max_frames_count, skip, 0, false};
  os::current.walk_stack(&collect_step, &st);
  return st.stored;
}

std::size_t dump(void*, const native_frame_ptr_t*, std::size_t) noexcept { return 0; }

std::size_t dump(const char*, const native_frame_ptr_t*, std::size_t) noexcept { return 0; }

std::string to_string(const frame* frames, std::size_t size) {
  return to_string(frames, size, trace_layout::frames);
}

std::string to_string(const frame* frames, std::size_t size, trace_layout layout) {
  try {
    const connection c;
    return trace_text(c, frames, size, layout);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return std::string();
}

}  // namespace detail

std::string to_string(const frame& f) {
  try {
    const detail::connection c;
    std::string text;
    if (c.ready()) detail::append_description(text, c, f, detail::number_format::of_global_locale());
    return text;
  } catch (const std::bad_alloc&) {
  }
  return std::string();
}

std::string frame::name() const {
  try {
    const detail::connection c;
    return c.name(detail::lookup_address(*this)).function;
  } catch (const std::bad_alloc&) {
  }
  return std::string();
}

std::string frame::source_file() const {
  try {
    const detail::connection c;
    return c.source(detail::lookup_address(*this)).file;
  } catch (const std::bad_alloc&) {
  }
  return std::string();
}

unsigned int frame::source_line() const {
  try {
    const detail::connection c;
    return c.line(detail::lookup_address(*this));
  } catch (const std::bad_alloc&) {
  }
  return 0;
}

std::vector<inlined_call> frame::inlined_calls() const {
  try {
    const detail::connection c;
    return c.inlined(detail::lookup_address(*this));
  } catch (const std::bad_alloc&) {
  }
  return std::vector<inlined_call>();
}

}  // namespace stacktrace
}  // namespace zorvic
