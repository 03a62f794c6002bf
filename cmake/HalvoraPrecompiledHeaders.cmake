# Precompiled headers for the third-party headers that most sources include (nlohmann/json in
# four sources of five, the test framework in every test, the HTTP server library in the fake
# cloud and the tests against it): parsing them again in every source is most of what a build
# spends. A target joins one set: the first target of a set makes its header, the others reuse it.
#
# GCC takes a precompiled header only where the macros it depends on are defined alike (it falls
# back to the plain headers, with a -Winvalid-pch warning, where they are not), so a set holds
# only targets that agree on those: the HTTP server library's are defined only for what links
# it, the test framework's only for tests.
#   json             every module of src/ and the sidecar's library
#   fake_cloud       the fake cloud's library and the programs built on it
#   unit_test        tests that do not link the HTTP server library
#   integration_test tests that link it (the fake cloud, a served halvora)
set(HV_PCH_json <nlohmann/json.hpp> <expected> <filesystem> <optional> <mutex> <chrono>)
set(HV_PCH_fake_cloud ${HV_PCH_json} <httplib.h> <regex>)
set(HV_PCH_unit_test ${HV_PCH_json} <gtest/gtest.h> <gmock/gmock.h>)
set(HV_PCH_integration_test ${HV_PCH_unit_test} <httplib.h> <regex>)

# A set's targets share its compile options as well, since its header is valid only where they
# agree. Tests are built for the compiler's speed rather than their own: -Og compiles a test in
# under three quarters of the time of -O2. The fake cloud and the programs on it keep the build's
# optimisation, because benchmarks time the copies against it.
set(HV_PCH_OPTIONS_unit_test -Og)
set(HV_PCH_OPTIONS_integration_test -Og)

function(hv_precompile target set)
  if(NOT DEFINED HV_PCH_${set})
    message(FATAL_ERROR "hv_precompile: no header set ${set}")
  endif()
  target_compile_options(${target} PRIVATE ${HV_PCH_OPTIONS_${set}})
  get_property(owner GLOBAL PROPERTY HV_PCH_OWNER_${set})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${HV_PCH_${set}})
    set_property(GLOBAL PROPERTY HV_PCH_OWNER_${set} ${target})
  endif()
endfunction()
