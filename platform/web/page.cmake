# The browser build, after the layers: the program as the page, index.html
# with index.js, index.wasm and index.data (the resource directory) beside it.
set(web ${CMAKE_SOURCE_DIR}/platform/web)
# SDL's audio resumes the page's audio context at the first touch with this.
file(WRITE ${CMAKE_BINARY_DIR}/library-funcs.json "[\"$autoResumeAudioContext\", \"$dynCall\"]\n")
set_target_properties(quipmoor PROPERTIES OUTPUT_NAME index SUFFIX .html
  LINK_DEPENDS "${web}/shell.html;${web}/pre.js")
target_link_options(quipmoor PRIVATE
  # The blocking server calls wait by yielding to the browser.
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=131072
  "-sEXPORTED_FUNCTIONS=['_main','_quipmoor_look','_quipmoor_field_at','_quipmoor_asks_push_at']"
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
