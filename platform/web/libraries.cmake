# The browser build (tools/web.sh), before the layers: what they link,
# compiled by emscripten. SDL2, freetype, SDL2_ttf, SDL2_image and SDL2_mixer
# are built for the browser into QM_WEB_PREFIX; the pictures and sounds come
# from the native build's resource directory, where they are drawn and
# synthesised (see page.cmake).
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

# The browser's exceptions are JavaScript's.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
