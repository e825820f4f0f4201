# Thread handles: starting and joining a thread, an interruption point and a wake-up by
# interruption, zorvic::thread (through zorvic_context) against std::thread and a condition
# variable.
if(TARGET zorvic_context)
  zorvic_add_benchmark(thread SOURCES thread_bench.cpp LIBS zorvic_context)
endif()
