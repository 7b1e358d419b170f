# CLI11 and nlohmann-json are header-only, so a cross build takes them from
# the build host's packages. Their configurations name the host's include
# folder, where the host's C library lies too: the targets are given a folder
# of their own that holds only their headers, so no host header can stand in
# for one of the target system's.
find_package(CLI11 CONFIG QUIET NO_CMAKE_FIND_ROOT_PATH)
find_package(nlohmann_json 3 CONFIG QUIET NO_CMAKE_FIND_ROOT_PATH)

set(RELAYDEX_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
foreach(target_and_folder IN ITEMS "CLI11::CLI11;CLI" "nlohmann_json::nlohmann_json;nlohmann")
  list(GET target_and_folder 0 package_target)
  list(GET target_and_folder 1 header_folder)
  if(NOT TARGET ${package_target})
    continue()
  endif()
  get_target_property(package_includes ${package_target} INTERFACE_INCLUDE_DIRECTORIES)
  set(found_folder "")
  foreach(include_dir IN LISTS package_includes)
    if(IS_DIRECTORY "${include_dir}/${header_folder}")
      set(found_folder "${include_dir}/${header_folder}")
      break()
    endif()
  endforeach()
  if(NOT found_folder)
    message(FATAL_ERROR "${package_target} names no folder ${header_folder}/: ${package_includes}")
  endif()
  file(MAKE_DIRECTORY ${RELAYDEX_HOST_HEADERS})
  file(REMOVE ${RELAYDEX_HOST_HEADERS}/${header_folder})
  file(CREATE_LINK ${found_folder} ${RELAYDEX_HOST_HEADERS}/${header_folder} SYMBOLIC COPY_ON_ERROR)
  set_target_properties(${package_target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${RELAYDEX_HOST_HEADERS})
endforeach()
