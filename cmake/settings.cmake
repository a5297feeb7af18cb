# Writes the build settings of one executable into its own source file, so the
# product and its test twin differ only in that file.
function(tm_settings_source name release_url key_hex version insecure out)
  # The screen's fixed addresses are the same for every executable of a tree.
  set(web_url "${TM_WEB_URL}")
  set(app_store_url "${TM_APP_STORE_URL}")
  set(google_play_url "${TM_GOOGLE_PLAY_URL}")
  foreach(v release_url key_hex version insecure web_url app_store_url google_play_url)
    if("${${v}}" MATCHES "[\"\\\\\n]")
      message(FATAL_ERROR "build setting ${v} of ${name} must not contain quotes, backslashes or line ends")
    endif()
  endforeach()
  # The shell opens these on a click; anything but a plain https address could
  # start a program or open a local file instead of a page.
  foreach(v web_url app_store_url google_play_url)
    if(NOT "${${v}}" MATCHES "^https://[A-Za-z0-9.-]+(/[^ ]*)?$")
      message(FATAL_ERROR "build setting ${v} must be an https:// address without blanks")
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
  # Several manifest URLs are a list (separated by ";"): the first is the
  # channel's own, the others hold copies of the same signed manifest.
  set(release_urls "${release_url}")
  set(more_urls "")
  if(release_urls)
    list(GET release_urls 0 release_url)
    set(more_urls ${release_urls})
    list(REMOVE_AT more_urls 0)
  endif()
  set(more_release_urls "")
  foreach(url IN LISTS more_urls)
    string(APPEND more_release_urls "  s.moreReleaseURLs.push_back(\"${url}\");\n")
  endforeach()
  # The build's channel and the others a player may choose: "name=URL"
  # entries, separated by ";". A caller may set TM_CHANNEL and
  # TM_OTHER_CHANNELS in its own scope for one executable.
  set(channel "${TM_CHANNEL}")
  if(NOT channel MATCHES "^[a-z0-9._-]*$")
    message(FATAL_ERROR "build channel of ${name} must be a-z, 0-9, '.', '_' or '-', got \"${channel}\"")
  endif()
  set(other_channels "")
  foreach(entry IN LISTS TM_OTHER_CHANNELS)
    if(NOT entry MATCHES "^([a-z0-9._-]+)=([^ \"\\]+)$")
      message(FATAL_ERROR "other channel of ${name} must be name=URL, got \"${entry}\"")
    endif()
    string(APPEND other_channels "  s.otherChannels.push_back({\"${CMAKE_MATCH_1}\", \"${CMAKE_MATCH_2}\"});\n")
  endforeach()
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
  s.webURL = \"${web_url}\";
  s.appStoreURL = \"${app_store_url}\";
  s.googlePlayURL = \"${google_play_url}\";
  s.channel = \"${channel}\";
${more_release_urls}${other_channels}  return s;
}
}  // namespace tarro
")
  set(${out} ${file} PARENT_SCOPE)
endfunction()
