// Signals and slots: everything a program needs.
#ifndef ZORVIC_SIGNALS_HPP
#define ZORVIC_SIGNALS_HPP

#include "zorvic/signals/connection.hpp"
#include "zorvic/signals/last_value.hpp"
#include "zorvic/signals/optional_last_value.hpp"
#include "zorvic/signals/signal.hpp"
#include "zorvic/signals/slot.hpp"
#include "zorvic/signals/trackable.hpp"

#endif  // ZORVIC_SIGNALS_HPP
