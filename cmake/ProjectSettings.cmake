# Settings every target of the project links: language level, warnings and
# Qt's strictness switches.
add_library(zentrio_cfg INTERFACE)
target_compile_features(zentrio_cfg INTERFACE cxx_std_20)
# Headers are included by their path from the repository root
# ("common/MessageFile.h"), so two headers of one name never collide.
target_include_directories(zentrio_cfg INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(zentrio_cfg INTERFACE -Wall -Wextra -Wpedantic
  -Wold-style-cast -Woverloaded-virtual -Wnon-virtual-dtor -Wcast-qual)
target_compile_definitions(zentrio_cfg INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_STRICT_ITERATORS
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH
  QT_DISABLE_DEPRECATED_BEFORE=0x060400)

if(ZENTRIO_SANITIZE)
  target_compile_options(zentrio_cfg INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(zentrio_cfg INTERFACE -fsanitize=address,undefined)
endif()

# Coverage for libFuzzer in every library the harnesses link; the harnesses
# themselves link the fuzzer's own main (fuzz/CMakeLists.txt).
if(ZENTRIO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZENTRIO_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++-14")
  endif()
  # Comparisons are not traced: on a small shared machine tracing them halved
  # the executions, and the seeds already carry the markers the parsers seek.
  target_compile_options(zentrio_cfg INTERFACE -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize-coverage=trace-cmp -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(zentrio_cfg INTERFACE -fsanitize=address,undefined)
endif()

# zentrio_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>]
#                  [LAUNCHER <command...>])
# Every test runs headless: off-screen windows, and the browser engine's
# sandbox off, since CI runs as root where Chromium refuses its sandbox.
function(zentrio_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;LAUNCHER" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE zentrio_cfg Qt6::Test ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${T_LAUNCHER} $<TARGET_FILE:${name}>)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # Window and browser tests run one at a time: each starts a browser engine,
  # and on a small machine two of them starve each other's page loads.
  if("gui" IN_LIST T_LABELS)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-first-run --disable-background-networking --disable-component-update --disable-sync;ASAN_OPTIONS=detect_leaks=0")
endfunction()

# zentrio_use_built_driver(<target>)
# For tests and tools that run the program's windows with the real web-mail
# driver. The program loads the driver from its own folder; these live
# elsewhere, so they load the built library by the path ZENTRIO_BUILT_DRIVER.
function(zentrio_use_built_driver target)
  add_dependencies(${target} rovix)
  target_compile_definitions(${target} PRIVATE ZENTRIO_BUILT_DRIVER="$<TARGET_FILE:rovix>")
endfunction()
