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
endfunction()
