# The QML modules' build-tree home (see quillmar_qml_module).
set(QUILLMAR_QML_DIR ${PROJECT_BINARY_DIR}/qml)
set(QT_QML_OUTPUT_DIRECTORY ${QUILLMAR_QML_DIR})

# Unity builds (QUILLMAR_UNITY): each library, program and test program is
# compiled as a few large units of up to 16 of its files each, so the headers
# every file includes (the standard library, Qt, QCoro, GoogleTest) are parsed,
# and their inline functions and templates instantiated and optimized, once a
# unit instead of once a file: most of a file's compile time here is spent on
# what it includes. A file's own anonymous-namespace names must therefore not
# collide with another file's of the same target. Off by default, where a
# change should recompile one file; CI's presets turn it on.
option(QUILLMAR_UNITY "Compile each target in units of up to 16 files" OFF)
if(QUILLMAR_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
endif()
# GCC takes every file a unit includes for a header, and warns when a
# coroutine's frame or a template there names a type of a file-local
# namespace, which in a source file is harmless.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-subobject-linkage)
endif()

# Precompiled headers (QUILLMAR_PCH; GCC only). The headers from outside the
# project that nearly every file includes (the standard library, Qt Core and
# Network, QCoro; GoogleTest and GoogleMock in tests) are parsed once per
# build instead of once per file: each target reuses the header of one of two
# owners made for it (quillmar_pch, and quillmar_pch_test for tests), so a
# new library or test program needs nothing more than its quillmar_library or
# quillmar_test line. Qt Quick's headers are left out: precompiled as well,
# the larger header took as long to load as they took to parse. No header of
# the project goes in, so each file still includes what it uses of the
# project and check-layers still sees it. GCC takes a precompiled header only
# where the macros it tested are defined the same way, so every file is
# compiled with -pthread (as most already were), and -Winvalid-pch shows any
# file that had to parse the headers after all.
# Off by default: a precompiled header differs from one build folder to the
# next, so the compiler cache that the worktrees share would miss every file.
# CI leaves it off too: with its unity units the headers are parsed once a
# unit already, and both of its builds took less processor time without it.
option(QUILLMAR_PCH "Precompile the common headers from outside the project (GCC)" OFF)
if(QUILLMAR_PCH AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(STATUS "QUILLMAR_PCH is for GCC; building without precompiled headers")
  set(QUILLMAR_PCH OFF)
endif()
if(QUILLMAR_PCH)
  add_compile_options(-pthread -Winvalid-pch)
endif()
set(QUILLMAR_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <compare> <concepts> <coroutine> <cstddef>
  <cstdint> <cstring> <deque> <exception> <functional> <initializer_list> <limits> <map>
  <memory> <mutex> <optional> <set> <span> <stop_token> <string> <string_view> <tuple>
  <type_traits> <unordered_map> <utility> <variant> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray>
  <QJsonDocument> <QJsonObject> <QList> <QLocale> <QObject> <QPointer> <QRegularExpression>
  <QString> <QStringList> <QStringView> <QTimer> <QUrl> <QUuid> <QTcpSocket> <QNetworkReply>
  <QCoro/QCoroTask>)
set(QUILLMAR_PCH_LIBS Qt6::Core Qt6::Network QCoro6::Core QCoro6::Network)
set(QUILLMAR_PCH_TEST_HEADERS <gtest/gtest.h> <gmock/gmock.h>)
set(QUILLMAR_PCH_TEST_LIBS GTest::gtest GTest::gmock Qt6::Gui)

# quillmar_precompiled(<target> [TEST])
# Gives <target> the shared precompiled header: of the libraries and
# programs, or with TEST of the test programs (for targets that link
# quillmar_testsupport). The owner is made the first time a kind is asked
# for, where GoogleTest and Qt are known, and built only for the targets that
# reuse it.
function(quillmar_precompiled target)
  if(NOT QUILLMAR_PCH)
    return()
  endif()
  cmake_parse_arguments(ARG "TEST" "" "" ${ARGN})
  set(owner quillmar_pch)
  set(headers ${QUILLMAR_PCH_HEADERS})
  set(libs ${QUILLMAR_PCH_LIBS})
  if(ARG_TEST)
    string(APPEND owner _test)
    list(APPEND headers ${QUILLMAR_PCH_TEST_HEADERS})
    list(APPEND libs ${QUILLMAR_PCH_TEST_LIBS})
  endif()
  if(NOT TARGET ${owner})
    file(WRITE ${PROJECT_BINARY_DIR}/pch/${owner}.cpp "// Owns a precompiled header that other targets reuse.\n")
    add_library(${owner} OBJECT EXCLUDE_FROM_ALL ${PROJECT_BINARY_DIR}/pch/${owner}.cpp)
    set_target_properties(${owner} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    target_link_libraries(${owner} PRIVATE ${libs})
    target_precompile_headers(${owner} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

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
  quillmar_precompiled(${target})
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
  quillmar_precompiled(${target} TEST)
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
