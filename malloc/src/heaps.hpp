// What the thread heaps' checker shares with them: the list of every heap, under its lock, and
// the front page of a class's list.
#ifndef ZORVIC_MALLOC_SRC_HEAPS_HPP
#define ZORVIC_MALLOC_SRC_HEAPS_HPP

#include <pthread.h>

#include "thread_heap.hpp"

namespace zorvic {
namespace process_heap {

// Guards the list of every heap, the orphans and their pages' lists, and the memory heaps are
// carved from.
extern pthread_mutex_t heaps_lock;
extern thread_heap* all_heaps;  // linked through next_heap, newest first

inline small_page* front(thread_heap* h, unsigned c) {
  return h->pages[c] == &empty_page ? nullptr : h->pages[c];
}

}  // namespace process_heap
}  // namespace zorvic

#endif  // ZORVIC_MALLOC_SRC_HEAPS_HPP
