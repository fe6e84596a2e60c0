# Helpers that keep the per-folder CMake files short. Sources are picked up by
# folder, so adding a file to a module needs no edit of any CMakeLists.txt.

# veskor_glob_sources(<out> <dir>...)
# Every *.cpp of the given folders (relative to the calling CMakeLists.txt, "."
# for its own folder), re-checked at every build so new files are seen.
function(veskor_glob_sources out)
  set(files)
  foreach(dir IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    cmake_path(APPEND dir "*.cpp" OUTPUT_VARIABLE pattern)
    file(GLOB found CONFIGURE_DEPENDS ${pattern})
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# veskor_include_view(<out> <folder>)
# An include root that shows one folder of the project and nothing else:
# ${CMAKE_BINARY_DIR}/include/<folder>/<folder> is a link to the folder, and
# <out> is set to ${CMAKE_BINARY_DIR}/include/<folder>. With that root a
# target reads "<folder>/x.h" and cannot reach any other folder.
function(veskor_include_view out folder)
  set(root ${CMAKE_BINARY_DIR}/include/${folder})
  set(target ${PROJECT_SOURCE_DIR}/${folder})
  set(current)
  if(IS_SYMLINK ${root}/${folder})
    file(READ_SYMLINK ${root}/${folder} current)
  endif()
  if(NOT current STREQUAL target)
    file(MAKE_DIRECTORY ${root})
    file(REMOVE ${root}/${folder})
    file(CREATE_LINK ${target} ${root}/${folder} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# veskor_layer(<folder> [TARGET <name>] [SOURCES <file>...]
#              [DEPENDS <folder>...] [LIBRARIES <target>...]
#              [PRIVATE_LIBRARIES <target>...])
# One layer of the program: the static library veskor_<folder> (or TARGET)
# built from <folder>/*.cpp (or SOURCES). Its own sources see "<folder>/..." and
# the headers of the layers it DEPENDS on; its users see "<folder>/..." alone,
# the layers it depends on are not passed on. A user that includes a header of
# a layer it does not name among its own DEPENDS fails to compile, however the
# layers are chained. LIBRARIES are further public link dependencies (system
# libraries, threads); PRIVATE_LIBRARIES are used by the layer's own sources only.
function(veskor_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TARGET" "SOURCES;DEPENDS;LIBRARIES;PRIVATE_LIBRARIES")
  set(target veskor_${folder})
  if(arg_TARGET)
    set(target ${arg_TARGET})
  endif()
  set(sources ${arg_SOURCES})
  if(NOT sources)
    veskor_glob_sources(sources ${PROJECT_SOURCE_DIR}/${folder})
  endif()
  set(deps)
  foreach(dep IN LISTS arg_DEPENDS)
    list(APPEND deps veskor_${dep})
  endforeach()

  veskor_include_view(view ${folder})
  if(NOT sources)
    # Headers only.
    add_library(${target} INTERFACE)
    set_target_properties(${target} PROPERTIES VESKOR_DEPENDS "${deps}")
    target_include_directories(${target} INTERFACE ${view})
    target_link_libraries(${target} INTERFACE ${deps} ${arg_LIBRARIES})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  set_target_properties(${target} PROPERTIES VESKOR_DEPENDS "${deps}")
  target_include_directories(${target} PUBLIC ${view})
  target_link_libraries(${target} PUBLIC ${arg_LIBRARIES} PRIVATE ${deps} ${arg_PRIVATE_LIBRARIES} veskor_warnings)
endfunction()

# veskor_unit_tests(<name> <dir> <library>... [LAUNCHER <command>...])
# One GoogleTest executable from tests/<dir>/*.cpp, registered with CTest under
# the label "unit", linked with the given libraries. Tests may include
# "tests/support/..." besides the layers they link. A LAUNCHER command runs the
# program (and its listing) with the program and its arguments appended: a server
# or stand-in the tests need.
function(veskor_unit_tests name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "LAUNCHER")
  veskor_glob_sources(sources ${dir})
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  veskor_test_includes(${name})
  # Helpers beside the tests, as "<dir>/x_test_support.h".
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${arg_UNPARSED_ARGUMENTS} veskor_warnings GTest::gtest GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    # Listing the cases would run the program at build time: one test per program,
    # run through the emulator (Wine).
    add_test(NAME ${name} COMMAND ${arg_LAUNCHER} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS unit)
  else()
    if(arg_LAUNCHER)
      set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${arg_LAUNCHER}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
  endif()
endfunction()

# veskor_test_includes(<target>)
# Gives a test program or measuring tool the shared test helpers as
# "tests/support/..." and the headers of every layer: a test may look at any
# layer; it links the libraries it uses.
function(veskor_test_includes target)
  foreach(folder IN ITEMS tests text station frame mfsk modem link core sim platform home api rig audio app tools)
    veskor_include_view(view ${folder})
    target_include_directories(${target} PRIVATE ${view})
  endforeach()
endfunction()
