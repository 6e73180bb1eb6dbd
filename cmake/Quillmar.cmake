# quillmar_include_root(<target> <name>)
# Gives <target> an include root of its own in the build tree that holds only
# the calling folder, seen as <name> ("monitor/health"): the folder's headers
# are then found as "monitor/health/x.h" by the target itself and by the
# targets that link it, directly or through their DEPS, and by no other. The
# root holds a link to the folder, so headers are never copied.
function(quillmar_include_root target name)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${name} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${name} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# quillmar_library(<target> DEPS <targets...>)
# One static library made of every source file in the calling folder and its
# subfolders (new files are picked up without editing CMake). Its headers are
# included by their path under src/, which only the library itself and the
# targets linking it can reach; scripts/check-layers holds which library may
# link and include which.
function(quillmar_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${target} STATIC ${sources})
  file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  quillmar_include_root(${target} ${name})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# quillmar_test(<target> DEPS <targets...>)
# One GoogleTest program made of every .cpp in the calling folder; each test
# is registered with CTest when CTest runs (so discovery needs no display),
# except in the sanitized run.
function(quillmar_test target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE quillmar_testsupport ${ARG_DEPS})
  target_compile_definitions(${target} PRIVATE
    QUILLMAR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUILLMAR_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(QUILLMAR_SANITIZE)
    # Sanitized, a program runs whole as one test: a process per test case
    # spends more on the sanitizers' start-up and leak check than on the test.
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 900)
  else()
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 240)
  endif()
endfunction()

# Adds each listed folder that has a CMakeLists.txt of its own.
macro(quillmar_subdirs)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()
