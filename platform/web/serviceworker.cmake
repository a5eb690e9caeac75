# Writes the page's service worker (sw.js from the template beside this
# file) into the web root, with the list of files it keeps and the build's
# name: a hash of all of them, so that any file changed is a new build.
#   cmake -DROOT=build-web -P serviceworker.cmake
set(files index.html index.js index.wasm index.data words.js words.data manifest.webmanifest favicon.ico)
file(GLOB pictures RELATIVE ${ROOT} ${ROOT}/app/*.png)
list(SORT pictures)
list(APPEND files ${pictures})
set(hashes "")
set(quoted "")
foreach(f ${files})
  if(NOT EXISTS ${ROOT}/${f})
    message(FATAL_ERROR "the page has no ${f} in ${ROOT}")
  endif()
  file(SHA256 ${ROOT}/${f} h)
  string(APPEND hashes "${f} ${h}\n")
  list(APPEND quoted "'${f}'")
endforeach()
string(SHA256 build "${hashes}")
string(SUBSTRING ${build} 0 16 QM_BUILD)
list(JOIN quoted ", " QM_FILES)
configure_file(${CMAKE_CURRENT_LIST_DIR}/sw.js ${ROOT}/sw.js @ONLY)
