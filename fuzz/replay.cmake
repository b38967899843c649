# Every fuzz target built with fuzz/replay_main.cpp in place of libFuzzer,
# and a test per target that replays its seeds and every input the fuzzers
# ever found (fuzz/regressions/<what>/), deterministically, in each POSIX
# leg (the targets write their inputs into a POSIX scratch directory).
# Included by tests/CMakeLists.txt.
set(TAVO_FUZZ_DIR ${PROJECT_SOURCE_DIR}/fuzz)
foreach(what aha amplitude annotation edf header signal stress)
  add_executable(fuzz_replay_${what} ${TAVO_FUZZ_DIR}/${what}_fuzz.cpp ${TAVO_FUZZ_DIR}/replay_main.cpp)
  target_link_libraries(fuzz_replay_${what} PRIVATE tavo_internal)
  set(inputs ${TAVO_FUZZ_DIR}/seeds/${what})
  if(EXISTS ${TAVO_FUZZ_DIR}/regressions/${what})
    list(APPEND inputs ${TAVO_FUZZ_DIR}/regressions/${what})
  endif()
  add_test(NAME fuzz.replay.${what} COMMAND fuzz_replay_${what} ${inputs})
endforeach()
