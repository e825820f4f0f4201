// A base that removes copying from a class.
#ifndef ZORVIC_NONCOPYABLE_HPP
#define ZORVIC_NONCOPYABLE_HPP

namespace zorvic {
namespace noncopyable_ {

class noncopyable {
 protected:
  constexpr noncopyable() = default;
  ~noncopyable() = default;

 public:
  noncopyable(const noncopyable&) = delete;
  noncopyable& operator=(const noncopyable&) = delete;
};

}  // namespace noncopyable_

using noncopyable = noncopyable_::noncopyable;

}  // namespace zorvic

#endif  // ZORVIC_NONCOPYABLE_HPP
