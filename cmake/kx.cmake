# Helpers shared by every folder's CMakeLists.txt.
#
# kx_library(NAME <target> [DIRS <subdirs...>] [LIBS <deps...>])
#   Builds a static library from every .cpp/.h directly in the calling folder
#   and the listed subfolders (tests/ excluded). New files are picked up at
#   the next build without editing the list.
#
# kx_tests(NAME <binary> [LIBS <deps...>] [GUI])
#   Builds one GoogleTest binary from tests/*.cpp of the calling folder and
#   registers its tests with CTest. GUI selects the QApplication test main;
#   its suites named *X11 run on an X server (tests/support/kx_xvfb.h).

set(KX_QT_PCH
  <QtCore/QString> <QtCore/QStringList> <QtCore/QByteArray> <QtCore/QList>
  <QtCore/QObject> <QtCore/QDateTime> <QtCore/QFile> <QtCore/QDir>
  <QtCore/QFileInfo> <QtCore/QVariant> <QtCore/QHash>
  <string> <vector> <memory> <functional> <mutex> <atomic> <cstdint>)

function(kx_library)
  cmake_parse_arguments(A "" "NAME" "DIRS;LIBS" ${ARGN})
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(d ${A_DIRS})
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.h)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${globs})
  add_library(${A_NAME} STATIC ${srcs})
  target_include_directories(${A_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PUBLIC ${A_LIBS} Qt6::Core Threads::Threads)
  target_precompile_headers(${A_NAME} PRIVATE ${KX_QT_PCH})
endfunction()

function(kx_tests)
  cmake_parse_arguments(A "GUI" "NAME" "LIBS" ${ARGN})
  if(NOT KX_BUILD_TESTS)
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h)
  if(NOT srcs)
    return()
  endif()
  add_executable(${A_NAME} ${srcs})
  if(A_GUI)
    set(main kx_test_main_gui)
  else()
    set(main kx_test_main)
  endif()
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} ${main} kx_test_support GTest::gtest GTest::gmock)
  target_precompile_headers(${A_NAME} PRIVATE ${KX_QT_PCH} <gtest/gtest.h>)
  # The sanitizers slow a test down several times (ThreadSanitizer most).
  set(timeout 600)
  if(KX_ASAN OR KX_TSAN)
    set(timeout 2400)
  endif()
  # Tests run in the build folder's root: with ccache's base folder set, the
  # compiler sees sources by paths relative to it, so __FILE__ (which tests
  # use to find their fixtures) is relative to the build root.
  # Suites named *X11 need a real X server (tests/support/kx_xvfb.h): they run
  # on xcb with the label "x11", every other test offscreen. DISABLED_ tests
  # are children that their parent tests start themselves: not registered.
  gtest_discover_tests(${A_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    TEST_FILTER "-*X11.*:*.DISABLED_*:DISABLED_*"
    TEST_LIST ${A_NAME}_TESTS
    PROPERTIES TIMEOUT ${timeout})
  kx_test_environment(${A_NAME}_TESTS QT_QPA_PLATFORM=offscreen)
  if(A_GUI)
    gtest_discover_tests(${A_NAME}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
      TEST_FILTER "*X11.*-*.DISABLED_*:DISABLED_*"
      TEST_LIST ${A_NAME}_X11_TESTS
      PROPERTIES TIMEOUT ${timeout} LABELS x11)
    kx_web_engine_sanitizer_options(modify)
    # Each X11 test program starts an X server of its own (EnsureXServer):
    # tests that type or click through the X server would otherwise take the
    # keyboard focus from one another when they run at the same time.
    list(APPEND modify "DISPLAY=unset:")
    kx_test_environment(${A_NAME}_X11_TESTS QT_QPA_PLATFORM=xcb KX_TEST_X11=1 MODIFY ${modify})
  endif()
endfunction()

# kx_web_engine_sanitizer_options(<out>)
#   The ENVIRONMENT_MODIFICATION entries of tests that show windows on an X
#   server, where the web engine runs: empty without a sanitizer.
function(kx_web_engine_sanitizer_options out)
  set(modify)
  if(KX_ASAN)
    # The web engine that prints and shows pages is a system library built
    # without the sanitizer; it frees some of its own objects with another
    # size than it made them with. That check is off for these tests only.
    set(modify "ASAN_OPTIONS=string_append::new_delete_type_mismatch=0")
  elseif(KX_TSAN)
    # The same engine (Chromium, built without the sanitizer) runs its own
    # threads through libevent, libudev, libxkbcommon and fontconfig: calls
    # made from code built without the sanitizer are not watched in these
    # tests. Our own code stays watched.
    set(modify "TSAN_OPTIONS=string_append::ignore_noninstrumented_modules=1")
  endif()
  set(${out} ${modify} PARENT_SCOPE)
endfunction()

# kx_test_environment(<test list> <NAME=value...>)
#   Gives the tests that gtest_discover_tests(... TEST_LIST <test list>)
#   found the environment entries and KX_BUILD_DIR. They go in after
#   discovery: a list value does not pass through gtest_discover_tests'
#   PROPERTIES whole (`ctest --show-only=json-v1` shows what each test gets).
#   Entries after MODIFY go to ENVIRONMENT_MODIFICATION (e.g.
#   "ASAN_OPTIONS=string_append::name=value").
function(kx_test_environment list)
  cmake_parse_arguments(E "" "" "MODIFY" ${ARGN})
  set(env ${E_UNPARSED_ARGUMENTS} "KX_BUILD_DIR=${PROJECT_BINARY_DIR}")
  set(props_file "${CMAKE_CURRENT_BINARY_DIR}/${list}_environment.cmake")
  set(modify_line "")
  if(E_MODIFY)
    set(modify_line " ENVIRONMENT_MODIFICATION \"${E_MODIFY}\"")
  endif()
  file(WRITE "${props_file}" "if(${list})\n"
    "  set_tests_properties(\${${list}} PROPERTIES ENVIRONMENT \"${env}\"${modify_line})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${props_file}")
endfunction()
