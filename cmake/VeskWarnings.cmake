# Warnings per target; errors only where the preset asks for them (the test build does). Sanitizers and unity
# batches (cmake/VeskBuildTime.cmake) where the preset asks for them.
function(vesk_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(VESK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(VESK_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                              -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    vesk_unity_by_folder(${target})
  endif()
  # Under Ninja a target's moc step runs again only when a file it read last time has changed; a source new to
  # the target (found by a glob at the re-configure) is none of those, so its "Foo.moc" was never made until the
  # build folder's autogen files were removed. When the target's list of sources differs from the last
  # configure's, the step's stamp is removed, so the next build runs it.
  get_target_property(automoc ${target} AUTOMOC)
  if(automoc)
    get_target_property(sources ${target} SOURCES)
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}_sources.txt)
    set(listed_before "")
    if(EXISTS ${list_file})
      file(READ ${list_file} listed_before)
    endif()
    if(NOT listed_before STREQUAL "${sources}")
      file(WRITE ${list_file} "${sources}")
      file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    endif()
  endif()
endfunction()
