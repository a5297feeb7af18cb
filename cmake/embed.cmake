# Turns every file of a folder into a byte array compiled into the program,
# looked up at run time by file name (see src/base/assets.h).
function(tm_embed target dir)
  file(GLOB files CONFIGURE_DEPENDS ${dir}/*)
  set(out_dir ${CMAKE_BINARY_DIR}/generated/assets)
  set(sources)
  set(table "")
  set(decls "")
  set(i 0)
  foreach(f ${files})
    if(IS_DIRECTORY ${f})
      continue()
    endif()
    get_filename_component(name ${f} NAME)
    set(src ${out_dir}/asset_${i}.cpp)
    add_custom_command(
      OUTPUT ${src}
      COMMAND ${CMAKE_COMMAND} -DIN=${f} -DOUT=${src} -DSYM=tm_asset_${i} -P
              ${CMAKE_SOURCE_DIR}/cmake/embed_one.cmake
      DEPENDS ${f} ${CMAKE_SOURCE_DIR}/cmake/embed_one.cmake
      VERBATIM)
    list(APPEND sources ${src})
    string(APPEND decls "extern const unsigned char tm_asset_${i}[];\nextern const unsigned long long tm_asset_${i}_size;\n")
    string(APPEND table "  {\"${name}\", tm_asset_${i}, tm_asset_${i}_size},\n")
    math(EXPR i "${i} + 1")
  endforeach()
  file(CONFIGURE OUTPUT ${out_dir}/asset_table.cpp CONTENT
"#include \"base/assets.h\"\n${decls}\nnamespace tarro {\nconst EmbeddedAsset kEmbeddedAssets[] = {\n${table}  {nullptr, nullptr, 0},\n};\n}  // namespace tarro\n")
  add_library(${target} STATIC ${out_dir}/asset_table.cpp ${sources})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
endfunction()
