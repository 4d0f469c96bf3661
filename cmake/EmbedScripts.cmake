# embed_scripts(<target> <namespace> <file>...): compiles page-side .js files
# into the target as std::string_view constants named after the file
# (`bridge-core.js` -> `bridge_core_js`), declared in <namespace>/scripts.h in
# the build tree. The texts are copied byte for byte through raw literals.
function(embed_scripts target header_dir)
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/generated/${header_dir}")
  set(header "${out_dir}/scripts.h")
  set(source "${out_dir}/scripts.cpp")
  set(inputs ${ARGN})
  # A list would reach the command line as separate arguments; pass it as
  # one "|"-separated value instead.
  list(JOIN inputs "|" inputs_arg)
  add_custom_command(
    OUTPUT "${header}" "${source}"
    COMMAND ${CMAKE_COMMAND} -DOUT_HEADER=${header} -DOUT_SOURCE=${source}
            "-DINPUTS=${inputs_arg}" -P "${PROJECT_SOURCE_DIR}/cmake/WriteScripts.cmake"
    DEPENDS ${inputs} "${PROJECT_SOURCE_DIR}/cmake/WriteScripts.cmake"
    COMMENT "Embedding page scripts"
    VERBATIM)
  target_sources(${target} PRIVATE "${source}")
  target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_BINARY_DIR}/generated")
endfunction()
