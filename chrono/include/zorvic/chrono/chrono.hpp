// All seven clocks, their durations and time points.
#ifndef ZORVIC_CHRONO_CHRONO_HPP
#define ZORVIC_CHRONO_CHRONO_HPP

#include "zorvic/chrono/duration.hpp"
#include "zorvic/chrono/process_cpu_clocks.hpp"
#include "zorvic/chrono/system_clocks.hpp"
#include "zorvic/chrono/thread_clock.hpp"
#include "zorvic/chrono/time_point.hpp"

#endif  // ZORVIC_CHRONO_CHRONO_HPP
