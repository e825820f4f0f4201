// Fuzz target: standard containers on the memory resources, in lockstep with std::allocator twins.
//
// One resource per input (the new-delete resource; monotonic, plain or on a caller's buffer;
// either pool resource with any options; a std::pmr pool seen through from_std_resource_adaptor)
// and a second one for the containers that copies and moves meet (the default resource, or a
// resource of the same kind). On them: pmr::vector<pmr::string>, pmr::map<int, pmr::vector<int>>,
// pmr::string, and std::pmr::vector<std::pmr::string> through to_std_resource_adaptor. Each
// operation is done on the container and on its std::allocator twin. Oracle, after every step:
// - the contents equal the twin's;
// - every container and every nested element (the strings of a vector, the vectors of a map)
//   uses the resource of the container that holds it (or one equal to it), also after copies, moves,
//   assignments between containers of different resources and uses-allocator construction of map entries;
// - a copy-constructed container takes the default resource;
// - every upstream block is back once the containers are gone and the resources released.
//
// Seeded fault: uses-allocator construction of a pair without the allocator for its second member
// (`std::move(y)` for `arguments_for<T2>(std::move(y))` in polymorphic_allocator.hpp's piecewise
// construct) was caught at once (a map's vector took the default resource); the change was
// reverted.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <string>
#include <utility>
#include <vector>

#include "check.hpp"
#include "upstream.hpp"
#include "zorvic/container/pmr/containers.hpp"
#include "zorvic/container/pmr/global_resource.hpp"
#include "zorvic/container/pmr/monotonic_buffer_resource.hpp"
#include "zorvic/container/pmr/std_adaptors.hpp"
#include "zorvic/container/pmr/synchronized_pool_resource.hpp"
#include "zorvic/container/pmr/unsynchronized_pool_resource.hpp"

namespace {

namespace pmr = zorvic::container::pmr;
using zorvic_fuzz::counting_upstream;

alignas(64) char caller_buffer[2][16384 + 64];

// A resource of the kind the input chose, over its own counting upstream (which the std::pmr
// pool of the adaptor kind does not use).
struct resource_set {
  counting_upstream upstream;
  std::unique_ptr<std::pmr::memory_resource> std_pool;
  std::unique_ptr<pmr::memory_resource> owned;
  pmr::memory_resource* resource = nullptr;

  resource_set(int kind, FuzzedDataProvider& in, char* buffer) {
    switch (kind) {
      case 0:
        resource = pmr::new_delete_resource();
        return;
      case 1:
        owned = std::make_unique<pmr::monotonic_buffer_resource>(&upstream);
        break;
      case 2:
        owned = std::make_unique<pmr::monotonic_buffer_resource>(
            buffer + in.ConsumeIntegralInRange(0, 63), in.ConsumeIntegralInRange(0, 16384), &upstream);
        break;
      case 3:
      case 4: {
        pmr::pool_options o;
        o.max_blocks_per_chunk = in.ConsumeIntegralInRange(0, 40);
        o.largest_required_pool_block = in.ConsumeIntegralInRange(0, 5000);
        if (kind == 3) {
          owned = std::make_unique<pmr::unsynchronized_pool_resource>(o, &upstream);
        } else {
          owned = std::make_unique<pmr::synchronized_pool_resource>(o, &upstream);
        }
        break;
      }
      default:
        std_pool = std::make_unique<std::pmr::unsynchronized_pool_resource>();
        owned = std::make_unique<pmr::from_std_resource_adaptor>(std_pool.get());
        break;
    }
    resource = owned.get();
  }
  ~resource_set() {
    if (auto* m = dynamic_cast<pmr::monotonic_buffer_resource*>(owned.get())) {
      m->release();
      FUZZ_CHECK(upstream.live_blocks() == 0) << upstream.live_blocks() << " upstream blocks after release()";
    }
    owned.reset();
    FUZZ_CHECK(upstream.live_blocks() == 0) << upstream.live_blocks() << " upstream blocks after destruction";
  }
};

std::string pick_text(FuzzedDataProvider& in) {
  std::size_t n;
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
      n = in.ConsumeIntegralInRange<std::size_t>(16, 100);  // beyond the small-string buffer
      break;
    case 1:
      n = in.ConsumeIntegralInRange<std::size_t>(1000, 5000);
      break;
    default:
      n = in.ConsumeIntegralInRange<std::size_t>(0, 15);
      break;
  }
  const char c = static_cast<char>('a' + in.ConsumeIntegralInRange(0, 25));
  std::string s(n, c);
  if (n > 0) s[n / 2] = static_cast<char>(in.ConsumeIntegral<char>());
  return s;
}

// Whether memory of one resource may go back through the other: the resource an element must use
// is its container's or one equal to it (two adaptors presenting the same resource are equal,
// and the standard containers then share memory between them).
template <class Resource>
bool interchangeable(const Resource* a, const Resource* b) {
  return a == b || a->is_equal(*b);
}

template <class A, class B>
bool same_text(const A& a, const B& b) {
  return a.size() == b.size() && std::char_traits<char>::compare(a.data(), b.data(), a.size()) == 0;
}

// A zorvic or std::pmr vector of strings and its twin.
template <class Vector, class Resource>
struct string_vector {
  Vector v;
  std::vector<std::string> twin;

  explicit string_vector(Resource* r) : v(r) {}

  Resource* resource() const { return v.get_allocator().resource(); }

  void check(Resource* expected, const char* what) const {
    FUZZ_CHECK(interchangeable(resource(), expected)) << what << ": the vector left its resource";
    FUZZ_CHECK(v.size() == twin.size())
        << what << ": " << v.size() << " strings, the twin has " << twin.size();
    for (std::size_t i = 0; i < v.size(); ++i) {
      FUZZ_CHECK(same_text(v[i], twin[i])) << what << ": string " << i << " differs";
      FUZZ_CHECK(interchangeable(v[i].get_allocator().resource(), expected))
          << what << ": string " << i << " uses another resource";
    }
  }

  void step(FuzzedDataProvider& in, string_vector& other) {
    const std::size_t n = v.size();
    const std::size_t at = n == 0 ? 0 : in.ConsumeIntegralInRange<std::size_t>(0, n - 1);
    switch (in.ConsumeIntegralInRange(0, 11)) {
      case 0: {
        const std::string s = pick_text(in);
        v.emplace_back(s.c_str(), s.size());
        twin.push_back(s);
        break;
      }
      case 1: {
        const std::string s = pick_text(in);
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(n == 0 ? 0 : at),
                 typename Vector::value_type(s.c_str(), s.size()));
        twin.insert(twin.begin() + static_cast<std::ptrdiff_t>(n == 0 ? 0 : at), s);
        break;
      }
      case 2:
        if (n == 0) break;
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(at));
        twin.erase(twin.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      case 3: {
        const std::size_t size = in.ConsumeIntegralInRange<std::size_t>(0, 40);
        v.resize(size);
        twin.resize(size);
        break;
      }
      case 4: {
        if (n == 0) break;
        const std::string s = pick_text(in);
        v[at].append(s.c_str(), s.size());
        twin[at] += s;
        break;
      }
      case 5:
        v.shrink_to_fit();
        v.reserve(in.ConsumeIntegralInRange<std::size_t>(0, 64));
        break;
      case 6:  // copy assignment from a container of the other resource: elements use ours
        v = other.v;
        twin = other.twin;
        break;
      case 7:  // move assignment: element-wise when the resources differ
        v = std::move(other.v);
        twin = std::move(other.twin);
        other.v.clear();
        other.twin.clear();
        break;
      case 8: {  // a copy-constructed vector takes the default resource
        const Vector copy(v);
        FUZZ_CHECK(copy.get_allocator().resource() == Vector().get_allocator().resource())
            << "a copy-constructed vector did not take the default resource";
        for (std::size_t i = 0; i < copy.size(); ++i)
          FUZZ_CHECK(same_text(copy[i], twin[i])) << "copy differs";
        break;
      }
      case 9: {  // a vector moved to a new one keeps its resource and its strings
        Vector moved(std::move(v));
        FUZZ_CHECK(moved.get_allocator().resource() == resource()) << "a moved vector changed its resource";
        v = std::move(moved);
        break;
      }
      case 10:
        if (resource() == other.resource()) {
          v.swap(other.v);
          twin.swap(other.twin);
        }
        break;
      default:
        if (n == 0) break;
        v[at] = typename Vector::value_type(pick_text(in).c_str(), v.get_allocator());
        twin[at].assign(v[at].data(), v[at].size());
        break;
    }
  }
};

struct int_vector_map {
  pmr::map<int, pmr::vector<int>> m;
  std::map<int, std::vector<int>> twin;

  explicit int_vector_map(pmr::memory_resource* r) : m(r) {}

  pmr::memory_resource* resource() const { return m.get_allocator().resource(); }

  void check(pmr::memory_resource* expected) const {
    FUZZ_CHECK(interchangeable(resource(), expected)) << "map: left its resource";
    FUZZ_CHECK(m.size() == twin.size()) << "map: " << m.size() << " entries, the twin has " << twin.size();
    auto t = twin.begin();
    for (const auto& e : m) {
      FUZZ_CHECK(e.first == t->first) << "map: key " << e.first << " where the twin has " << t->first;
      FUZZ_CHECK(std::vector<int>(e.second.begin(), e.second.end()) == t->second)
          << "map: entry " << e.first << " differs";
      FUZZ_CHECK(interchangeable(e.second.get_allocator().resource(), expected))
          << "map: the vector of " << e.first << " uses another resource";
      ++t;
    }
  }

  void step(FuzzedDataProvider& in, int_vector_map& other) {
    const int key = in.ConsumeIntegralInRange(0, 31);
    const int value = in.ConsumeIntegral<int>();
    switch (in.ConsumeIntegralInRange(0, 8)) {
      case 0:
        m[key].push_back(value);
        twin[key].push_back(value);
        break;
      case 1: {
        const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 300);
        m.emplace(key, pmr::vector<int>(count, value));
        twin.emplace(key, std::vector<int>(count, value));
        break;
      }
      case 2:
        m.try_emplace(key, static_cast<std::size_t>(in.ConsumeIntegralInRange(0, 20)), value);
        twin.try_emplace(key, m.at(key).begin(), m.at(key).end());
        break;
      case 3:
        m.erase(key);
        twin.erase(key);
        break;
      case 4:
        m[key].clear();
        m[key].shrink_to_fit();
        twin[key].clear();
        break;
      case 5:
        m = other.m;
        twin = other.twin;
        break;
      case 6:
        m = std::move(other.m);
        twin = std::move(other.twin);
        other.m.clear();
        other.twin.clear();
        break;
      case 7:  // an entry made elsewhere (its vector on the default resource) moved in
        m.insert(std::pair<const int, pmr::vector<int>>(key, pmr::vector<int>(3, value)));
        twin.insert(std::make_pair(key, std::vector<int>(3, value)));
        break;
      default: {
        auto& target = m[key];
        const pmr::vector<int> source(static_cast<std::size_t>(in.ConsumeIntegralInRange(0, 50)), value);
        target = source;  // the source's resource is the default one: target keeps the map's
        twin[key].assign(source.begin(), source.end());
        break;
      }
    }
  }
};

struct text {
  pmr::string s;
  std::string twin;

  explicit text(pmr::memory_resource* r) : s(r) {}

  void check(pmr::memory_resource* expected) const {
    FUZZ_CHECK(interchangeable(s.get_allocator().resource(), expected)) << "string: left its resource";
    FUZZ_CHECK(same_text(s, twin)) << "string: differs from its twin (" << s.size() << " and " << twin.size()
                                   << " bytes)";
  }

  void step(FuzzedDataProvider& in, const text& other) {
    const std::size_t n = s.size();
    const std::size_t at = in.ConsumeIntegralInRange<std::size_t>(0, n);
    const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 64);
    switch (in.ConsumeIntegralInRange(0, 6)) {
      case 0: {
        const std::string t = pick_text(in);
        s.append(t.data(), t.size());
        twin.append(t);
        break;
      }
      case 1: {
        const std::string t = pick_text(in);
        s.insert(at, t.data(), t.size());
        twin.insert(at, t);
        break;
      }
      case 2:
        s.erase(at, count);
        twin.erase(at, count);
        break;
      case 3: {
        const std::string t = pick_text(in);
        s.replace(at, count, t.data(), t.size());
        twin.replace(at, count, t);
        break;
      }
      case 4:
        s.resize(at + count, 'z');
        twin.resize(at + count, 'z');
        break;
      case 5:
        s = other.s;
        twin = other.twin;
        break;
      default:
        s.shrink_to_fit();
        twin.shrink_to_fit();
        break;
    }
  }
};

void run(FuzzedDataProvider& in) {
  const int kind = in.ConsumeIntegralInRange(0, 5);
  resource_set first(kind, in, caller_buffer[0]);
  // The second resource: the default one, or another of the same kind.
  resource_set second(in.ConsumeBool() ? 0 : kind, in, caller_buffer[1]);
  pmr::memory_resource* r[2] = {first.resource, second.resource};
  pmr::to_std_resource_adaptor std_r[2] = {pmr::to_std_resource_adaptor(r[0]),
                                           pmr::to_std_resource_adaptor(r[1])};

  using zorvic_strings = string_vector<pmr::vector<pmr::string>, pmr::memory_resource>;
  using std_strings = string_vector<std::pmr::vector<std::pmr::string>, std::pmr::memory_resource>;
  zorvic_strings strings[2] = {zorvic_strings(r[0]), zorvic_strings(r[1])};
  std_strings std_strings_[2] = {std_strings(&std_r[0]), std_strings(&std_r[1])};
  int_vector_map maps[2] = {int_vector_map(r[0]), int_vector_map(r[1])};
  text texts[2] = {text(r[0]), text(r[1])};

  while (in.remaining_bytes() > 0) {
    const int which = in.ConsumeIntegralInRange(0, 1);
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0:
        strings[which].step(in, strings[1 - which]);
        break;
      case 1:
        std_strings_[which].step(in, std_strings_[1 - which]);
        break;
      case 2:
        maps[which].step(in, maps[1 - which]);
        break;
      default:
        texts[which].step(in, texts[1 - which]);
        break;
    }
    for (int i = 0; i < 2; ++i) {
      strings[i].check(r[i], "vector<string>");
      std_strings_[i].check(&std_r[i], "std::pmr vector<string> through the adaptor");
      maps[i].check(r[i]);
      texts[i].check(r[i]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  run(in);
  return 0;
}
