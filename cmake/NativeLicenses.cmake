# The licence list of the native side, served by the page as /licenses/native.json. It names what the
# executable and its web view module really link, and with --as-needed only the linker decides that. So a probe is linked
# first from exactly the objects and libraries of brisquel, with an empty asset table in place of
# brisquel_assets (which is data and pulls in no library); the list is read from the probe's dynamic
# section and then embedded into brisquel. A test checks that the two executables need the same
# libraries. Header-only libraries compiled into the core are the INTERFACE package targets of its
# link interface, each known by the config file find_package read for it.
find_program(BQ_NODE node REQUIRED)

add_executable(brisquel_link_probe EXCLUDE_FROM_ALL src/main.cpp cmake/link_probe_assets.cpp)
target_link_libraries(brisquel_link_probe PRIVATE brisquel_core)
target_link_options(brisquel_link_probe PRIVATE -s)

set(BQ_HEADER_ONLY_CONFIGS)
get_target_property(bq_core_libs brisquel_core INTERFACE_LINK_LIBRARIES)
foreach(lib IN LISTS bq_core_libs)
  if(TARGET ${lib} AND lib MATCHES "^([^:]+)::")
    set(bq_config "${${CMAKE_MATCH_1}_CONFIG}")
    get_target_property(bq_type ${lib} TYPE)
    if(bq_type STREQUAL "INTERFACE_LIBRARY" AND bq_config)
      list(APPEND BQ_HEADER_ONLY_CONFIGS ${bq_config})
    endif()
  endif()
endforeach()

add_custom_command(OUTPUT ${BRISQUEL_NATIVE_LICENSES}
  COMMAND ${BQ_NODE} ${CMAKE_SOURCE_DIR}/scripts/native-licenses.mjs
          $<TARGET_FILE:brisquel_link_probe>:$<TARGET_FILE:brisquel_webview> ${BRISQUEL_NATIVE_LICENSES} ${BQ_HEADER_ONLY_CONFIGS}
  DEPENDS brisquel_link_probe brisquel_webview ${CMAKE_SOURCE_DIR}/scripts/native-licenses.mjs
  COMMENT "Listing the licences of the native libraries brisquel links"
  VERBATIM)

list(JOIN BQ_HEADER_ONLY_CONFIGS ":" bq_configs_env)
add_test(NAME native_licenses
  COMMAND ${BQ_NODE} --test ${CMAKE_SOURCE_DIR}/scripts/native-licenses.test.mjs)
set_tests_properties(native_licenses PROPERTIES LABELS unit ENVIRONMENT
  "BQ_EXE=$<TARGET_FILE:brisquel>;BQ_WEBVIEW=$<TARGET_FILE:brisquel_webview>;BQ_PROBE=$<TARGET_FILE:brisquel_link_probe>;BQ_NATIVE_LICENSES=${BRISQUEL_NATIVE_LICENSES};BQ_HEADER_ONLY_CONFIGS=${bq_configs_env}")
