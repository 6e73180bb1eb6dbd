# The QML modules' build-tree home (see quillmar_qml_module).
set(QUILLMAR_QML_DIR ${PROJECT_BINARY_DIR}/qml)
set(QT_QML_OUTPUT_DIRECTORY ${QUILLMAR_QML_DIR})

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

# quillmar_qml_module(<target> <uri> [DEPENDENCIES <uris...>])
# Makes the library <target> the QML module <uri> ("Quillmar.Views.Main"):
# every .qml file under the calling folder's qml/ joins it, under its own
# name (qml/Sub/X.qml is the type X), its C++ types marked QML_ELEMENT are
# registered with it, and qmlcachegen compiles its files. The files are
# resources under qrc:/qt/qml/<uri as a path>/ (a window is loaded from
# there by URL); QML imports the module by name ("import Quillmar.Views.Main").
# The module's plugin comes with the library, so whatever links it can import
# the module with no call of its own. Its qmldir, qmltypes and a copy of its
# files go to qml/<uri as a path> in the build tree, the import path of the
# QML tooling (the qmllint test).
function(quillmar_qml_module target uri)
  cmake_parse_arguments(ARG "" "" "DEPENDENCIES" ${ARGN})
  file(GLOB_RECURSE qml_files CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/qml/*.qml)
  foreach(file ${qml_files})
    get_filename_component(name ${file} NAME)
    set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS ${name})
  endforeach()
  string(REPLACE "." "/" path ${uri})
  qt_add_qml_module(${target}
    URI ${uri}
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    OUTPUT_DIRECTORY ${QUILLMAR_QML_DIR}/${path}
    QML_FILES ${qml_files}
    DEPENDENCIES QtQuick ${ARG_DEPENDENCIES})
  # The plugin registers the module's types when an engine first imports it;
  # a static plugin is found only when linked into the program, so every
  # target linking the library links its plugin too.
  target_link_libraries(${target} INTERFACE ${target}plugin)
  list(TRANSFORM qml_files PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set_property(GLOBAL APPEND PROPERTY QUILLMAR_QML_FILES ${qml_files})
endfunction()
