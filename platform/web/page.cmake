# The browser build, after the layers: the program as the page, index.html
# with index.js, index.wasm and index.data (the resource directory) beside it,
# and what makes it an app (manifest, icons, service worker).
set(web ${CMAKE_SOURCE_DIR}/platform/web)
# The C libraries' functions, by the prefixes of their names: SDL2 and its
# three, freetype, stb_image and its PNG writer (SDL2_image), stb_vorbis (SDL2_mixer).
file(WRITE ${CMAKE_BINARY_DIR}/asyncify-remove.json "[\"SDL_*\", \"GLES2_*\", \"Emscripten_*\", \"SW_*\", \
\"TTF_*\", \"IMG_*\", \"Mix_*\", \"FT_*\", \"ft_*\", \"tt_*\", \"TT_*\", \"af_*\", \"cff_*\", \"ps_*\", \
\"t1_*\", \"T1_*\", \"sfnt_*\", \"psh_*\", \"stbi*\", \"tdefl_*\", \"stb_vorbis*\", \
\"vorbis_*\"]\n")
# SDL's audio resumes the page's audio context at the first touch with this.
file(WRITE ${CMAKE_BINARY_DIR}/library-funcs.json "[\"$autoResumeAudioContext\", \"$dynCall\"]\n")
# The resources as the page ships them (stage_resources.sh): lighter fonts,
# sounds and pictures. Staged at every build; the stamp moves, and the page
# is linked again, only when something there changed.
set(QM_WEB_RESOURCES ${CMAKE_BINARY_DIR}/page-resources)
add_custom_target(web_resources
  COMMAND bash ${web}/stage_resources.sh ${QM_NATIVE_RESOURCES} ${QM_WEB_RESOURCES} ${CMAKE_BINARY_DIR}/resources.stamp
  COMMENT "Staging the page's resources" VERBATIM)
add_dependencies(quipmoor web_resources)
set_target_properties(quipmoor PROPERTIES OUTPUT_NAME index SUFFIX .html
  LINK_DEPENDS "${web}/shell.html;${web}/pre.js;${CMAKE_BINARY_DIR}/resources.stamp")
target_link_options(quipmoor PRIVATE
  # The blocking server calls wait by yielding to the browser.
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=131072
  "-sEXPORTED_FUNCTIONS=['_main','_quipmoor_look','_quipmoor_field_at','_quipmoor_asks_push_at']"
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864 -sTOTAL_STACK=1048576
  -lidbfs.js
  # No wait is ever under the C libraries (SDL's own yielding is off,
  # browser.cpp), so their code is left out of ASYNCIFY: a tenth of the
  # program's bytes.
  "SHELL:-sASYNCIFY_REMOVE=@${CMAKE_BINARY_DIR}/asyncify-remove.json"
  # The word files, a third of the resources' bytes, are words.data: the
  # page fetches it after its first frame (pre.js).
  "SHELL:--preload-file ${QM_WEB_RESOURCES}@/resources"
  "SHELL:--exclude-file */enable2k.txt" "SHELL:--exclude-file */StartLetters.txt"
  "SHELL:--shell-file ${web}/shell.html" -sMINIFY_HTML=0
  "SHELL:--pre-js ${web}/pre.js"
  # From a file: make would take the dollar signs of the names for its own.
  -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_BINARY_DIR}/library-funcs.json)

# words.js, emscripten's loader of words.data, puts them in /resources.
set(word_files enable2k.txt StartLetters.txt)
set(word_args "")
foreach(f ${word_files})
  list(APPEND word_args ${QM_WEB_RESOURCES}/${f}@/resources/${f})
endforeach()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/words.js ${CMAKE_BINARY_DIR}/words.data
  COMMAND ${EMSCRIPTEN_ROOT_PATH}/tools/file_packager words.data
    --preload ${word_args} --js-output=words.js --no-node
  DEPENDS web_resources ${CMAKE_BINARY_DIR}/resources.stamp
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Packing the word files" VERBATIM)

# Beside the page, what installs it and opens it with no network: its
# manifest and icons (drawn with the game's other pictures), and the service
# worker that keeps every file of this build (serviceworker.cmake).
set(app ${QM_NATIVE_RESOURCES}/app)
set(icons icon-192.png icon-512.png icon-maskable-512.png apple-touch-icon.png)
list(TRANSFORM icons PREPEND ${app}/ OUTPUT_VARIABLE icon_sources)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/sw.js
  COMMAND ${CMAKE_COMMAND} -E copy ${web}/manifest.webmanifest ${CMAKE_BINARY_DIR}/
  COMMAND ${CMAKE_COMMAND} -E copy ${app}/favicon.ico ${CMAKE_BINARY_DIR}/
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/app
  COMMAND ${CMAKE_COMMAND} -E copy ${icon_sources} ${CMAKE_BINARY_DIR}/app/
  COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_BINARY_DIR} -P ${web}/serviceworker.cmake
  DEPENDS quipmoor ${CMAKE_BINARY_DIR}/words.js ${web}/manifest.webmanifest ${web}/sw.js ${web}/serviceworker.cmake ${app}/favicon.ico ${icon_sources}
  COMMENT "Writing the page's service worker" VERBATIM)
add_custom_target(page_files ALL DEPENDS ${CMAKE_BINARY_DIR}/sw.js)
