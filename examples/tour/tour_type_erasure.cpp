// The type-erasure registry: functions recorded and found again by lists of types.
#include <iostream>
#include <string>
#include <typeinfo>

#include "zorvic/type_erasure/register_binding.hpp"

namespace {

struct shape_area {};  // a concept tag: "the area of a shape"
struct square {
  double side;
};
struct circle {
  double radius;
};

double square_area(const void* p) {
  const double a = static_cast<const square*>(p)->side;
  return a * a;
}
double circle_area(const void* p) {
  const double r = static_cast<const circle*>(p)->radius;
  return 3.14159265358979 * r * r;
}

// The concept applied to a type known only at run time: the key the typed helper builds is the
// function's type, then the types it was registered for.
double area(const std::type_info& type, const void* shape) {
  using impl = double(const void*);
  void (*f)() =
      zorvic::type_erasure::detail::lookup_function_impl({&typeid(impl), &typeid(shape_area), &type});
  return reinterpret_cast<impl*>(f)(shape);
}

}  // namespace

void tour_type_erasure() {
  namespace te = zorvic::type_erasure;
  te::register_function<shape_area, square>(&square_area);
  te::register_function<shape_area, circle>(&circle_area);
  te::register_function<shape_area, circle>(&square_area);  // the first registration stays

  const square s{2.0};
  const circle c{1.0};
  std::cout << "area(square 2) = " << area(typeid(square), &s) << '\n';
  std::cout << "area(circle 1) = " << area(typeid(circle), &c) << '\n';
  std::cout << "typed lookup: " << te::lookup_function<double(const void*), shape_area, square>()(&s) << '\n';
  try {
    te::lookup_function<double(const void*), shape_area, int>();
  } catch (const te::bad_any_cast& e) {
    std::cout << "area of an int: bad_any_cast \"" << e.what() << "\"\n";
  }
}
