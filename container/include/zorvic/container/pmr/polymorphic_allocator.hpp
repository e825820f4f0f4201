// The allocator that puts a memory resource into a standard container:
// std::vector<T, polymorphic_allocator<T>> takes its memory from the resource given at
// construction, and so do the elements that take an allocator themselves (nested containers).
#ifndef ZORVIC_CONTAINER_PMR_POLYMORPHIC_ALLOCATOR_HPP
#define ZORVIC_CONTAINER_PMR_POLYMORPHIC_ALLOCATOR_HPP

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "zorvic/container/pmr/global_resource.hpp"
#include "zorvic/container/pmr/memory_resource.hpp"

namespace zorvic {
namespace container {
namespace pmr {

// Copies share the resource; a container copied with its copy constructor takes the default
// resource instead (select_on_container_copy_construction), and nothing propagates on assignment
// or swap, as with the standard's polymorphic allocator. Two allocators are equal when their
// resources are. Elements that use an allocator of this kind (or std::pair members that do) are
// constructed with this allocator's resource.
template <class T = std::byte>
class polymorphic_allocator {
 public:
  using value_type = T;

  polymorphic_allocator() noexcept : resource_(get_default_resource()) {}
  // pre: r is not null and outlives the allocator and every copy of it.
  polymorphic_allocator(memory_resource* r) noexcept : resource_(r) {}  // NOLINT: implicit as in std
  polymorphic_allocator(const polymorphic_allocator&) = default;
  template <class U>
  polymorphic_allocator(const polymorphic_allocator<U>& other) noexcept : resource_(other.resource()) {}
  polymorphic_allocator& operator=(const polymorphic_allocator&) = delete;

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(resource_->allocate(n * sizeof(T), alignof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { resource_->deallocate(p, n * sizeof(T), alignof(T)); }

  // Raw and typed memory, and objects made and destroyed in it.
  void* allocate_bytes(std::size_t bytes, std::size_t alignment = max_alignment) {
    return resource_->allocate(bytes, alignment);
  }
  void deallocate_bytes(void* p, std::size_t bytes, std::size_t alignment = max_alignment) noexcept {
    resource_->deallocate(p, bytes, alignment);
  }
  template <class U>
  U* allocate_object(std::size_t n = 1) {
    return polymorphic_allocator<U>(resource_).allocate(n);
  }
  template <class U>
  void deallocate_object(U* p, std::size_t n = 1) noexcept {
    polymorphic_allocator<U>(resource_).deallocate(p, n);
  }
  template <class U, class... Args>
  U* new_object(Args&&... args) {
    U* p = allocate_object<U>();
    try {
      construct(p, std::forward<Args>(args)...);
    } catch (...) {
      deallocate_object(p);
      throw;
    }
    return p;
  }
  template <class U>
  void delete_object(U* p) noexcept {
    p->~U();
    deallocate_object(p);
  }

  // Uses-allocator construction: the resource reaches every element that takes an allocator.
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    make_at(p, std::forward<Args>(args)...);
  }
  template <class T1, class T2, class... Args1, class... Args2>
  void construct(std::pair<T1, T2>* p, std::piecewise_construct_t, std::tuple<Args1...> x,
                 std::tuple<Args2...> y) {
    ::new (static_cast<void*>(p)) std::pair<T1, T2>(std::piecewise_construct, arguments_for<T1>(std::move(x)),
                                                    arguments_for<T2>(std::move(y)));
  }
  template <class T1, class T2>
  void construct(std::pair<T1, T2>* p) {
    construct(p, std::piecewise_construct, std::tuple<>(), std::tuple<>());
  }
  template <class T1, class T2, class U, class V>
  void construct(std::pair<T1, T2>* p, U&& x, V&& y) {
    construct(p, std::piecewise_construct, std::forward_as_tuple(std::forward<U>(x)),
              std::forward_as_tuple(std::forward<V>(y)));
  }
  template <class T1, class T2, class U, class V>
  void construct(std::pair<T1, T2>* p, const std::pair<U, V>& pr) {
    construct(p, std::piecewise_construct, std::forward_as_tuple(pr.first), std::forward_as_tuple(pr.second));
  }
  template <class T1, class T2, class U, class V>
  void construct(std::pair<T1, T2>* p, std::pair<U, V>&& pr) {
    construct(p, std::piecewise_construct, std::forward_as_tuple(std::forward<U>(pr.first)),
              std::forward_as_tuple(std::forward<V>(pr.second)));
  }
  template <class U>
  void destroy(U* p) noexcept {
    p->~U();
  }

  polymorphic_allocator select_on_container_copy_construction() const noexcept {
    return polymorphic_allocator();
  }
  memory_resource* resource() const noexcept { return resource_; }

 private:
  // The arguments that construct a U with this allocator: (allocator_arg, alloc, args...) or
  // (args..., alloc) when U uses it, the arguments alone otherwise.
  template <class U, class... Args>
  auto arguments_for(std::tuple<Args...>&& args) const {
    if constexpr (!std::uses_allocator<U, polymorphic_allocator>::value) {
      return std::move(args);
    } else if constexpr (std::is_constructible<U, std::allocator_arg_t, const polymorphic_allocator&,
                                               Args...>::value) {
      return std::tuple_cat(
          std::tuple<std::allocator_arg_t, const polymorphic_allocator&>(std::allocator_arg, *this),
          std::move(args));
    } else {
      static_assert(std::is_constructible<U, Args..., const polymorphic_allocator&>::value,
                    "a type that uses this allocator takes it first (after allocator_arg) or last");
      return std::tuple_cat(std::move(args), std::tuple<const polymorphic_allocator&>(*this));
    }
  }
  template <class U, class... Args>
  void make_at(U* p, Args&&... args) {
    std::apply([p](auto&&... a) { ::new (static_cast<void*>(p)) U(std::forward<decltype(a)>(a)...); },
               arguments_for<U>(std::forward_as_tuple(std::forward<Args>(args)...)));
  }

  memory_resource* resource_;
};

template <class T, class U>
bool operator==(const polymorphic_allocator<T>& a, const polymorphic_allocator<U>& b) noexcept {
  return *a.resource() == *b.resource();
}
template <class T, class U>
bool operator!=(const polymorphic_allocator<T>& a, const polymorphic_allocator<U>& b) noexcept {
  return !(a == b);
}

}  // namespace pmr
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_PMR_POLYMORPHIC_ALLOCATOR_HPP
