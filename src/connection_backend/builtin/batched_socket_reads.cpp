// The C library's own declarations of recv and poll may come as inline wrappers (fortified builds):
// this file defines the functions themselves, so it declares them without those.
#undef _FORTIFY_SOURCE
#include "connection_backend/builtin/batched_socket_reads.hpp"

#include <dlfcn.h>
#include <link.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace bq::connection_backend::batched_socket_reads {
namespace {

constexpr std::size_t kBatch = 256 * 1024;

using RecvFn = ssize_t (*)(int, void*, std::size_t, int);
using PollFn = int (*)(pollfd*, nfds_t, int);

RecvFn real_recv() {
  static const auto fn = reinterpret_cast<RecvFn>(::dlsym(RTLD_NEXT, "recv"));
  return fn;
}

PollFn real_poll() {
  static const auto fn = reinterpret_cast<PollFn>(::dlsym(RTLD_NEXT, "poll"));
  return fn;
}

// The address range of libssh's code, found once.
struct CodeRange {
  std::uintptr_t begin = 0, end = 0;
  bool contains(const void* at) const {
    const auto a = reinterpret_cast<std::uintptr_t>(at);
    return a >= begin && a < end;
  }
};

const CodeRange& libssh_code() {
  static const CodeRange range = [] {
    CodeRange r;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) -> int {
          const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
          if (name.find("/libssh.so") == std::string_view::npos) return 0;
          auto& found = *static_cast<CodeRange*>(out);
          for (int i = 0; i < info->dlpi_phnum; ++i) {
            const auto& ph = info->dlpi_phdr[i];
            if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
            found.begin = info->dlpi_addr + ph.p_vaddr;
            found.end = found.begin + ph.p_memsz;
            return 1;
          }
          return 0;
        },
        &r);
    return r;
  }();
  return range;
}

struct Batch {
  int fd = -1;
  std::unique_ptr<std::byte[]> bytes;  // not zero-filled: recv overwrites what is read
  std::size_t begin = 0, end = 0;
};

std::atomic<int> attached_anywhere{0};  // lets every other call skip the lookup

// Each worker thread's batches (one per session it owns, so usually one). Only the owning thread
// touches them; a thread that ends with batches still attached gives them up here.
struct ThreadBatches {
  std::vector<Batch> batches;
  ~ThreadBatches() { attached_anywhere.fetch_sub(static_cast<int>(batches.size()), std::memory_order_relaxed); }
  Batch* find(int fd) {
    for (auto& b : batches) {
      if (b.fd == fd) return &b;
    }
    return nullptr;
  }
};
thread_local ThreadBatches thread_batches;

// The calling thread's batch for `fd`, when `caller` is libssh's code.
Batch* batch_for(int fd, const void* caller) {
  if (attached_anywhere.load(std::memory_order_relaxed) == 0 || !libssh_code().contains(caller)) return nullptr;
  return thread_batches.find(fd);
}

ssize_t take(Batch& b, void* into, std::size_t length, int flags) {
  if (b.begin == b.end) {
    const ssize_t n = real_recv()(b.fd, b.bytes.get(), kBatch, flags);
    if (n <= 0) return n;  // the end of the stream or an error, as the socket gave it (errno kept)
    b.begin = 0;
    b.end = static_cast<std::size_t>(n);
  }
  const std::size_t n = std::min(length, b.end - b.begin);
  std::memcpy(into, b.bytes.get() + b.begin, n);
  b.begin += n;
  return static_cast<ssize_t>(n);
}

}  // namespace

bool attach(int fd) {
  if (fd < 0 || real_recv() == nullptr || real_poll() == nullptr || libssh_code().end == 0) return false;
  if (thread_batches.find(fd) != nullptr) return true;
  thread_batches.batches.push_back({fd, std::unique_ptr<std::byte[]>(new std::byte[kBatch]), 0, 0});
  attached_anywhere.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void detach(int fd) {
  auto& list = thread_batches.batches;
  const auto it = std::find_if(list.begin(), list.end(), [&](const Batch& b) { return b.fd == fd; });
  if (it == list.end()) return;
  list.erase(it);
  attached_anywhere.fetch_sub(1, std::memory_order_relaxed);
}

bool pending(int fd) {
  const Batch* b = thread_batches.find(fd);
  return b != nullptr && b->begin < b->end;
}

}  // namespace bq::connection_backend::batched_socket_reads

namespace batched = bq::connection_backend::batched_socket_reads;

// Bound in place of the C library's: libssh's calls land here (see the header).
extern "C" __attribute__((visibility("default"), noinline)) ssize_t recv(int fd, void* into, std::size_t length,
                                                                          int flags) {
  if (batched::Batch* b = batched::batch_for(fd, __builtin_return_address(0)); b != nullptr && length > 0)
    return batched::take(*b, into, length, flags);
  return batched::real_recv()(fd, into, length, flags);
}

// libssh polls before each read: a socket whose batch holds bytes is readable without asking the
// kernel, and when every socket polled is, the kernel is not asked at all.
extern "C" __attribute__((visibility("default"), noinline)) int poll(pollfd* fds, nfds_t count, int timeout) {
  const void* caller = __builtin_return_address(0);
  if (batched::attached_anywhere.load(std::memory_order_relaxed) == 0 || !batched::libssh_code().contains(caller))
    return batched::real_poll()(fds, count, timeout);
  nfds_t ready = 0;
  for (nfds_t i = 0; i < count; ++i) {
    const batched::Batch* b = batched::thread_batches.find(fds[i].fd);
    if (b != nullptr && b->begin < b->end && (fds[i].events & POLLIN) != 0) ++ready;
  }
  if (ready == 0) return batched::real_poll()(fds, count, timeout);
  int n = 0;
  if (ready < count) n = batched::real_poll()(fds, count, 0);  // the others, without waiting: the batch is ready now
  if (ready == count || n < 0) {
    n = 0;
    for (nfds_t i = 0; i < count; ++i) fds[i].revents = 0;
  }
  for (nfds_t i = 0; i < count; ++i) {
    const batched::Batch* b = batched::thread_batches.find(fds[i].fd);
    if (b == nullptr || b->begin >= b->end || (fds[i].events & POLLIN) == 0) continue;
    if (fds[i].revents == 0) ++n;
    fds[i].revents |= POLLIN;
  }
  return n;
}
