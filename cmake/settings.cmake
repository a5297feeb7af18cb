# Writes the build settings of one executable into its own source file, so the
# product and its test twin differ only in that file.
function(tm_settings_source name release_url key_hex version insecure out)
  foreach(v release_url key_hex version insecure)
    if("${${v}}" MATCHES "[\"\\\\\n]")
      message(FATAL_ERROR "build setting ${v} of ${name} must not contain quotes, backslashes or line ends")
    endif()
  endforeach()
  # Without a key the launcher names the missing key when it starts; a key
  # that cannot be one would build a launcher that only ever refuses to.
  if(NOT key_hex STREQUAL "" AND NOT key_hex MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "trust key of ${name} must be empty or 64 hexadecimal digits, got \"${key_hex}\"")
  endif()
  string(LENGTH "${key_hex}" key_length)
  if(NOT key_length EQUAL 0 AND NOT key_length EQUAL 64)
    message(FATAL_ERROR "trust key of ${name} must be empty or 64 hexadecimal digits, got ${key_length} characters")
  endif()
  set(file ${CMAKE_BINARY_DIR}/generated/${name}_settings.cpp)
  file(CONFIGURE OUTPUT ${file} CONTENT
"#include \"base/build_settings.h\"\n
namespace tarro {
BuildSettings buildSettings() {
  BuildSettings s;
  s.releaseURL = \"${release_url}\";
  s.trustKeyHex = \"${key_hex}\";
  s.launcherVersion = \"${version}\";
  s.allowInsecureHTTP = \"${insecure}\";
  return s;
}
}  // namespace tarro
")
  set(${out} ${file} PARENT_SCOPE)
endfunction()
