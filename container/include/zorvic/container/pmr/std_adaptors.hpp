// Bridges between the library's resources and the standard library's std::pmr ones, so that one
// program can use both: a zorvic resource serving std::pmr containers, and a std::pmr resource
// serving zorvic containers or resources.
#ifndef ZORVIC_CONTAINER_PMR_STD_ADAPTORS_HPP
#define ZORVIC_CONTAINER_PMR_STD_ADAPTORS_HPP

#include <cstddef>
#include <memory_resource>

#include "zorvic/container/pmr/memory_resource.hpp"

namespace zorvic {
namespace container {
namespace pmr {

// A std::pmr::memory_resource that forwards to a zorvic resource. Two adaptors are equal when the
// resources they present are. pre: the resource outlives the adaptor.
class to_std_resource_adaptor final : public std::pmr::memory_resource {
 public:
  explicit to_std_resource_adaptor(pmr::memory_resource* resource) noexcept : resource_(resource) {}
  pmr::memory_resource* resource() const noexcept { return resource_; }

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    return resource_->allocate(bytes, alignment);
  }
  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
    resource_->deallocate(p, bytes, alignment);
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    const auto* o = dynamic_cast<const to_std_resource_adaptor*>(&other);
    return o != nullptr && *o->resource_ == *resource_;
  }

  pmr::memory_resource* resource_;
};

// A zorvic resource that forwards to a std::pmr::memory_resource. Two adaptors are equal when the
// resources they present are. pre: the resource outlives the adaptor.
class from_std_resource_adaptor final : public pmr::memory_resource {
 public:
  explicit from_std_resource_adaptor(std::pmr::memory_resource* resource) noexcept : resource_(resource) {}
  std::pmr::memory_resource* resource() const noexcept { return resource_; }

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    return resource_->allocate(bytes, alignment);
  }
  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
    resource_->deallocate(p, bytes, alignment);
  }
  bool do_is_equal(const pmr::memory_resource& other) const noexcept override {
    const auto* o = dynamic_cast<const from_std_resource_adaptor*>(&other);
    return o != nullptr && *o->resource_ == *resource_;
  }

  std::pmr::memory_resource* resource_;
};

}  // namespace pmr
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_PMR_STD_ADAPTORS_HPP
