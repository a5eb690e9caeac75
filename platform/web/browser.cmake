# The browser build (tools/web.sh): the game alone, compiled by emscripten
# against SDL2, freetype, SDL2_ttf, SDL2_image and SDL2_mixer built for the
# browser into QM_WEB_PREFIX. The pictures and sounds come from the native
# build's resource directory, where they are drawn and synthesised.
set(QM_WEB_PREFIX "" CACHE PATH "where tools/web.sh installed the libraries built for the browser")
set(QM_NATIVE_RESOURCES "" CACHE PATH "the native build's resource directory")
foreach(lib SDL2 freetype SDL2_ttf SDL2_image SDL2_mixer)
  if(NOT EXISTS ${QM_WEB_PREFIX}/lib/lib${lib}.a)
    message(FATAL_ERROR "no lib${lib}.a in QM_WEB_PREFIX (${QM_WEB_PREFIX}): build with tools/web.sh")
  endif()
endforeach()
if(NOT EXISTS ${QM_NATIVE_RESOURCES}/DejaVuSans.ttf)
  message(FATAL_ERROR "no resources in QM_NATIVE_RESOURCES (${QM_NATIVE_RESOURCES})")
endif()

# nlohmann-json is headers alone: Debian's, through a directory of their own,
# so that no other header of the host comes into the browser build.
set(QM_JSON_INCLUDE ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${QM_JSON_INCLUDE})
file(CREATE_LINK /usr/include/nlohmann ${QM_JSON_INCLUDE}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${QM_JSON_INCLUDE})

# By path: -lSDL2_mixer and the like would make emscripten fetch its own ports.
add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
set_target_properties(PkgConfig::SDL2 PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${QM_WEB_PREFIX}/include;${QM_WEB_PREFIX}/include/SDL2"
  INTERFACE_LINK_LIBRARIES "${QM_WEB_PREFIX}/lib/libSDL2_mixer.a;${QM_WEB_PREFIX}/lib/libSDL2_image.a;${QM_WEB_PREFIX}/lib/libSDL2_ttf.a;${QM_WEB_PREFIX}/lib/libfreetype.a;${QM_WEB_PREFIX}/lib/libSDL2.a")

include_directories(${CMAKE_SOURCE_DIR})
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
add_compile_definitions(QM_BUILD_RESOURCE_DIR="/resources" QM_SOURCE_RESOURCE_DIR="/resources")

add_subdirectory(platform/base)
add_subdirectory(game)
add_subdirectory(net)
add_subdirectory(records)
add_subdirectory(platform)
add_subdirectory(shell)

set(web ${CMAKE_SOURCE_DIR}/platform/web)
# SDL's audio resumes the page's audio context at the first touch with this.
file(WRITE ${CMAKE_BINARY_DIR}/library-funcs.json "[\"$autoResumeAudioContext\", \"$dynCall\"]\n")
# index.html with index.js, index.wasm and index.data beside it.
set_target_properties(quipmoor PROPERTIES OUTPUT_NAME index SUFFIX .html
  LINK_DEPENDS "${web}/shell.html;${web}/pre.js")
target_link_options(quipmoor PRIVATE
  # The blocking server calls wait by yielding to the browser.
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=131072
  "-sEXPORTED_FUNCTIONS=['_main','_quipmoor_look']"
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864 -sTOTAL_STACK=1048576
  -lidbfs.js
  "SHELL:--preload-file ${QM_NATIVE_RESOURCES}@/resources"
  # The resource directory is also CMake's build directory of resources/.
  "SHELL:--exclude-file ${QM_NATIVE_RESOURCES}/*.stamp"
  "SHELL:--exclude-file ${QM_NATIVE_RESOURCES}/CMakeFiles"
  "SHELL:--exclude-file ${QM_NATIVE_RESOURCES}/*.cmake"
  "SHELL:--exclude-file ${QM_NATIVE_RESOURCES}/Makefile"
  "SHELL:--shell-file ${web}/shell.html" -sMINIFY_HTML=0
  "SHELL:--pre-js ${web}/pre.js"
  # From a file: make would take the dollar signs of the names for its own.
  -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_BINARY_DIR}/library-funcs.json)
