# hv_module(<name> SOURCES ... DEPS ...): one static library per folder of src/halvora.
# A module links only modules of a lower level, so the link graph is the level table.
function(hv_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(hv_${name} STATIC ${M_SOURCES})
  target_include_directories(hv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(hv_${name} PUBLIC ${M_DEPS} PRIVATE hv_warnings)
  hv_precompile(hv_${name} json)
endfunction()

# hv_test(<name> SOURCES ... DEPS ...): one GoogleTest executable, its cases registered with CTest.
function(hv_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} hv_test_support GTest::gmock GTest::gtest_main hv_warnings)
  if("hv_fake_cloud" IN_LIST T_DEPS OR "PkgConfig::HTTPLIB" IN_LIST T_DEPS)
    hv_precompile(${name} integration_test)
  else()
    hv_precompile(${name} unit_test)
  endif()
  include(GoogleTest)
  set(properties "")
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  # Under ThreadSanitizer, races inside libraries built without it (curl, OpenSSL, GTK) are not ours.
  if(HALVORA_SANITIZE STREQUAL "thread")
    list(APPEND properties ENVIRONMENT
      "TSAN_OPTIONS=ignore_noninstrumented_modules=1 halt_on_error=1 suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
