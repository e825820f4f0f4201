// The standard containers with a polymorphic allocator: pmr::vector<T> takes its memory, and gives
// its elements theirs, from the resource it is built with (the default resource otherwise).
#ifndef ZORVIC_CONTAINER_PMR_CONTAINERS_HPP
#define ZORVIC_CONTAINER_PMR_CONTAINERS_HPP

#include <deque>
#include <forward_list>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "zorvic/container/pmr/polymorphic_allocator.hpp"

namespace zorvic {
namespace container {
namespace pmr {

// The allocator is part of the type, so these are distinct from the std containers with the
// default allocator: a pmr::vector<int> cannot be assigned to a std::vector<int>, though its
// elements can be copied over through iterators.
template <class T>
using vector = std::vector<T, polymorphic_allocator<T>>;
template <class T>
using deque = std::deque<T, polymorphic_allocator<T>>;
// List nodes hold links beside the value; the container rebinds the allocator to its node type, so
// naming T here is enough.
template <class T>
using list = std::list<T, polymorphic_allocator<T>>;
template <class T>
using forward_list = std::forward_list<T, polymorphic_allocator<T>>;

// The allocator's value type must equal the map's, which has a const key; std::pair<K, V> would be
// a mismatch.
template <class K, class V, class Compare = std::less<K>>
using map = std::map<K, V, Compare, polymorphic_allocator<std::pair<const K, V>>>;
template <class K, class V, class Compare = std::less<K>>
using multimap = std::multimap<K, V, Compare, polymorphic_allocator<std::pair<const K, V>>>;
template <class K, class Compare = std::less<K>>
using set = std::set<K, Compare, polymorphic_allocator<K>>;
template <class K, class Compare = std::less<K>>
using multiset = std::multiset<K, Compare, polymorphic_allocator<K>>;

// A key type with its own Equal needs a matching Hash: keys that compare equal must hash alike, or
// lookups miss them.
template <class K, class V, class Hash = std::hash<K>, class Equal = std::equal_to<K>>
using unordered_map = std::unordered_map<K, V, Hash, Equal, polymorphic_allocator<std::pair<const K, V>>>;
template <class K, class Hash = std::hash<K>, class Equal = std::equal_to<K>>
using unordered_set = std::unordered_set<K, Hash, Equal, polymorphic_allocator<K>>;

template <class Char, class Traits = std::char_traits<Char>>
using basic_string = std::basic_string<Char, Traits, polymorphic_allocator<Char>>;
using string = basic_string<char>;
using wstring = basic_string<wchar_t>;

}  // namespace pmr
}  // namespace container
}  // namespace zorvic

#endif  // ZORVIC_CONTAINER_PMR_CONTAINERS_HPP
