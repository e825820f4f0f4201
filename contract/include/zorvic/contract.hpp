// Contract checking: failure handlers, the checking guard, the exceptions, old values and the
// front end for writing contracts.
#ifndef ZORVIC_CONTRACT_HPP
#define ZORVIC_CONTRACT_HPP

#include "zorvic/contract/assert.hpp"
#include "zorvic/contract/checking.hpp"
#include "zorvic/contract/exception.hpp"
#include "zorvic/contract/failure.hpp"
#include "zorvic/contract/from.hpp"
#include "zorvic/contract/function.hpp"
#include "zorvic/contract/old.hpp"

#endif  // ZORVIC_CONTRACT_HPP
